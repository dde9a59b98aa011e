#pragma once
// The codec's tuning: every value of the encoder, the threaded coder, the
// match finder and the decoder that trades speed, memory or latency. The
// format's own constants are in codec/stream_format.h.
// None of them changes a byte of a stream or an archive. Each says its
// unit, what it trades and what chose it; docs/PERFORMANCE.md ("The knobs
// and why they have their values") has the measurements and how to repeat
// them.
//
// "The driver" below: an in-process program timing compressStream memory to
// memory, best of 3 to 5 runs, sides alternated; "A/B": bench/ab.sh.

#include <cstdint>

namespace zum {

// ---- Threads (codec/parallel_encoder) ---------------------------------------

// By default a processor in this many is left without a worker: the calling
// thread follows, packs and hands on what about six workers code, and the
// writer thread writes it, so above that a worker too many only takes their
// processor and spins while they wait for it. The large file (the corpus
// four times, 226 MB), whole drops alternated, medians of 5 to 9: on 15
// processors 13 workers 0.232 s against 15 workers 0.280 (14: 0.246, 12:
// 0.220, 11: 0.246), the corpus drop 0.099 against 0.109 s; on 12
// processors 11 and 10 workers 0.96 to 0.98 of 12; on 8, 7 workers 0.95 of
// 8 and 6 workers 1.06 of 7; on 6 and 4 processors a worker each was the
// fastest (0.97 and 0.89 of one fewer).
inline constexpr std::uint32_t kProcessorsPerSpare = 7;

// ---- The one-thread encoder (codec/encoder) ---------------------------------

// Input bytes read per block when coding from a source: memory stays flat
// whatever the input. The fastest size measured.
inline constexpr std::uint32_t kEncodeBlockSize = 1u << 20;

// Bytes: a caller's block size above this (or 0) means kEncodeBlockSize. The
// limit keeps every buffer size of a block within 32 bits (see bufferFor in
// codec/compress_workspace.cpp), with room to spare.
inline constexpr std::uint32_t kLargestBlockSize = 1u << 28;

// ---- The threaded encoder (codec/parallel_encoder) --------------------------

// Input bytes per chunk, the unit a worker codes. 64 and 128 KiB measured
// within the noise of 256 KiB, twice.
inline constexpr std::uint32_t kDefaultChunkSize = 256 * 1024;

// Bytes: the largest chunk a coder takes (a larger plan is cut to it). Keeps
// a slot's items, four bytes a byte of input, well within 32 bits.
inline constexpr std::uint32_t kMaxChunkSize = 1u << 24;

// Input bytes below which no thread is started: the setup would cost more
// than the threads win.
inline constexpr std::uint32_t kParallelMinInput = 1024 * 1024;

// Threaded, the block is this many chunks a worker. The workers go on into
// the next block while one is read, so two suffice, and with two a block is
// never smaller than kEncodeBlockSize. 2 instead of 4 gained 5 to 10 % at 2
// to 15 threads (two alternated rounds of the driver); 1 gained at 8
// threads, lost at 2, and would make the 2-thread block smaller than the
// one-thread one.
inline constexpr std::uint32_t kParallelChunksPerWorker = 2;

// An input of at least kLargeInputBlocks blocks of kLargeChunksPerWorker
// chunks a worker is read in blocks of that many instead: with three slots a
// worker, the workers then run a whole block ahead of the calling thread's
// late chunks. The large file (the corpus four times, 226 MB) at 15 threads
// (bench/ab.sh --streamed, alternated in one process, best of 5 to 9):
// 0.99 to 1.11x, median 1.05x, against 0.96 to 1.0x with blocks of two. On
// the corpus's files (2 to 12 MB) blocks of three lost at 15 threads (0.93
// to 1.01x), hence the size. 4 and 4 slots: the large file 1.04 to 1.12x,
// for a third more memory again.
inline constexpr std::uint32_t kLargeChunksPerWorker = 3;
inline constexpr std::uint32_t kLargeInputBlocks = 8;

// Chunk slots a worker: one being coded, the others done and waiting to be
// followed, so that a worker seldom waits for the calling thread. Each is 8
// bytes an input byte of a chunk (2 MiB), touched as far as the chunk's items
// need: with three, the large file's drop on 15 threads peaks at 66 instead
// of 51 MB, and a 64-worker coder takes 384 instead of 256 MiB of address
// space. Against two (with blocks of two chunks a worker): the corpus at 15
// threads 1.08 and 1.16x, at 8 1.00 and 1.03x; the large file, see
// kLargeChunksPerWorker.
inline constexpr std::uint32_t kSlotsPerWorker = 3;

// Near the stream's end the chunks shrink with what is left, down to this
// many a worker of it (twice as many in the last block), so that none is
// left coding alone. The waits counted at the ends of streams: each end cost
// every worker 1.9 ms before; 8 threads 613 against 580 MB/s (six pairs); 8
// a worker within the noise.
inline constexpr std::uint32_t kTailChunksPerWorker = 4;
inline constexpr std::uint32_t kLastBlockTailChunksPerWorker = 2 * kTailChunksPerWorker;

// The stream's last bytes go in the smallest chunks, this many a worker, so
// that the workers end within one of them of each other and the calling
// thread has little left to follow once the last is done. Same measurement.
inline constexpr std::uint32_t kLastChunksPerWorker = 2;

// The smallest chunk is 1/kSmallestChunkParts of a chunk (32 KB of 256 KiB).
// Same measurement.
inline constexpr std::uint32_t kSmallestChunkParts = 8;

// Threaded, the reads ramp up: the first fills 1/kFirstReadParts of a block,
// so that the workers start at once; the second leaves 1/kSecondReadParts of
// a block's room unfilled, read while they code the first; then whole
// blocks. The next stream's first block was there after 0.2 to 0.3 ms
// instead of 0.7 to 0.8.
inline constexpr std::uint32_t kFirstReadParts = 8;
inline constexpr std::uint32_t kSecondReadParts = 2;

// Bytes of packed stream the threaded path's packer (codec/group_packer.cpp)
// gathers before it writes them to the sink. Fewer, larger writes against a
// little more memory: 64 KB made 11,000 writes on the 700 MB drop, each a
// call of its own under Wine, and the window took 1.47x the console's time;
// at 512 KB 1.19x.
inline constexpr std::uint32_t kFlushAt = 512 * 1024;

// ---- The match finder (codec/match_finder) ----------------------------------

// Bits of the three-byte chain's hash (2^16 heads of 4 bytes): few collisions
// beat a small table. Incompressible files 52, 72, 92, 115 MB/s at 2^13 to
// 2^16; 2^17 and 2^18 no better.
inline constexpr std::uint32_t kShortBits = 16;

// Bits of the four- and eight-byte chains' hashes. 2^12 to 2^16 measured
// within 5 % either way.
inline constexpr std::uint32_t kWideBits = 15;

// Bits of each longer length's table (lengths 4 to 18). No measurement
// recorded.
inline constexpr std::uint32_t kLongBits = 12;

// Candidates of the three-byte walk before the tables take over. A step costs
// about one byte compare, but a table asked now and then costs indexing up to
// a window for its length (about 4 ns a position), so the walk goes far
// before it gives up. 32 cut the corpus from about 80 to 21 to 40 MB/s; 2048
// or 4096 no change on the corpus, relocations slower.
inline constexpr std::uint32_t kWalkLimit = 1024;

// The finder's running mean of the steps per search weighs the last searches
// by 1/kWalkMeanScale each and is kept times kWalkMeanScale, in integers. No
// measurement recorded.
inline constexpr std::uint32_t kWalkMeanScale = 16;

// Steps a walk cut at its limit counts for in that mean: as a long walk, so
// that a busy stretch stays busy. No measurement recorded.
inline constexpr std::uint32_t kCutWalkSteps = kWalkLimit / 4;

// Where the mean is above kBusy (128 steps a search), as in data of two
// letters, the tables are asked after kBusyWalk steps instead of kWalkLimit.
// Two letters 3 MB/s without, 10 to 14 with.
inline constexpr std::uint32_t kBusy = kWalkMeanScale * 128;
inline constexpr std::uint32_t kBusyWalk = 32;

// Above this mean (24 steps a search) the chains are long enough that
// testing one byte per candidate mostly guesses wrong: every candidate's
// length is worked out in words. Four letters from 15 to 22 to 34 MB/s, two
// letters 10 to 14 to 19; the corpus never takes it.
inline constexpr std::uint32_t kCoinToss = kWalkMeanScale * 24;

// Steps of a walk along the four- or eight-byte chain before the search falls
// back on the three-byte one and its tables. 24 and 64: 0.58x and 0.90x;
// 1024 within the noise.
inline constexpr std::uint32_t kWideWalkLimit = 256;

// Not a number: the test of the eight-byte chain's whole head first
// (findMatchIndexed<true>) is asked by the workers only; it cost the
// one-thread loop 5 to 10 % on photo.bmp (bench/ab.sh --streamed).

// ---- The decoder (codec/decoder) --------------------------------------------

// Result bytes between two writes to the sink (beyond the window kept
// behind), and stream bytes between two reads from the source: the sink's
// writes and the source's reads a small part of the time, memory flat.
inline constexpr std::uint32_t kOutBlock = 1u << 18;
inline constexpr std::uint32_t kInBlock = 1u << 16;

}  // namespace zum
