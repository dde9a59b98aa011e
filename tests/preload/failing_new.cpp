// Loaded into the console program by a test (LD_PRELOAD): the Nth operator
// new of the process, counted from the moment the program has installed its
// new_handler, finds no memory. N is read from ZUM_TEST_FAILING_NEW; 0 or
// unset counts only. The program itself reads no environment.
#include <cstdlib>
#include <new>

namespace {

long failAt() {
    static const long at = [] {
        const char* text = std::getenv("ZUM_TEST_FAILING_NEW");
        return text != nullptr ? std::strtol(text, nullptr, 10) : 0L;
    }();
    return at;
}

long counted = 0;  // only on the thread that fails, in the tests that matter

}  // namespace

// What libstdc++'s operator new does, with the one failure added: the
// new_handler is called until memory comes, and without one the program
// ends (a build without exceptions cannot throw).
void* operator new(std::size_t size) {
    const std::new_handler installed = std::get_new_handler();
    const bool fail = installed != nullptr && ++counted == failAt();
    for (;;) {
        void* memory = fail ? nullptr : std::malloc(size == 0 ? 1 : size);
        if (memory != nullptr) return memory;
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) std::abort();
        handler();
    }
}

void* operator new[](std::size_t size) { return ::operator new(size); }
