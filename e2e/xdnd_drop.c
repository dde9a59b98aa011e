/* A minimal XDND drag source: drops files onto whatever X window lies under
 * a point of the root window, the way a file manager does, offering the
 * paths as text/uri-list.
 *
 *   xdnd_drop X Y PATH...     (absolute paths; exit status 0 when the target
 *                              accepted the drop and said it was finished)
 *
 * A window that has just appeared may not be ready for a drop: the source
 * waits up to a minute for a mapped XDND-aware window under the point, and
 * offers again when an offer goes unanswered.
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <sys/time.h>

static Display *dpy;
static Window source;
static Atom aSelection, aAware, aEnter, aPosition, aStatus, aDrop, aFinished, aLeave, aActionCopy, aUriList,
    aTargets;
static char *uriData;
static size_t uriLength;

static void fail(const char *what) {
    fprintf(stderr, "xdnd_drop: %s\n", what);
    exit(1);
}

static int unreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || strchr("-._~/", c) != NULL;
}

/* file:///a%20b\r\n for every path. */
static void buildUriList(int count, char **paths) {
    size_t size = 1;
    for (int i = 0; i < count; ++i) size += 7 + 3 * strlen(paths[i]) + 2;
    uriData = malloc(size);
    if (uriData == NULL) fail("out of memory");
    char *out = uriData;
    for (int i = 0; i < count; ++i) {
        if (paths[i][0] != '/') fail("paths must be absolute");
        out += sprintf(out, "file://");
        for (const unsigned char *p = (const unsigned char *)paths[i]; *p != 0; ++p) {
            if (unreserved(*p)) *out++ = (char)*p;
            else out += sprintf(out, "%%%02X", *p);
        }
        *out++ = '\r';
        *out++ = '\n';
    }
    *out = 0;
    uriLength = (size_t)(out - uriData);
}

static void sendMessage(Window target, Atom type, long l1, long l2, long l3, long l4) {
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.display = dpy;
    event.xclient.window = target;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)source;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    XSendEvent(dpy, target, False, NoEventMask, &event);
    XFlush(dpy);
}

/* The target asks for the data, maybe as early as the enter message. */
static void answerSelectionRequest(const XSelectionRequestEvent *request) {
    XEvent reply;
    memset(&reply, 0, sizeof reply);
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = dpy;
    reply.xselection.requestor = request->requestor;
    reply.xselection.selection = request->selection;
    reply.xselection.target = request->target;
    reply.xselection.time = request->time;
    reply.xselection.property = request->property != None ? request->property : request->target;
    if (request->target == aUriList) {
        XChangeProperty(dpy, request->requestor, reply.xselection.property, aUriList, 8, PropModeReplace,
                        (const unsigned char *)uriData, (int)uriLength);
    } else if (request->target == aTargets) {
        Atom targets[2] = {aTargets, aUriList};
        XChangeProperty(dpy, request->requestor, reply.xselection.property, XA_ATOM, 32, PropModeReplace,
                        (const unsigned char *)targets, 2);
    } else {
        reply.xselection.property = None;
    }
    XSendEvent(dpy, request->requestor, False, NoEventMask, &reply);
    XFlush(dpy);
}

static long msSince(const struct timeval *start) {
    struct timeval now;
    gettimeofday(&now, NULL);
    return (now.tv_sec - start->tv_sec) * 1000 + (now.tv_usec - start->tv_usec) / 1000;
}

/* Serves selection requests until a client message of the given type comes,
 * or the time runs out (0). */
static int waitForMessage(Atom type, XClientMessageEvent *out, int timeoutMs) {
    struct timeval start;
    gettimeofday(&start, NULL);
    for (;;) {
        while (XPending(dpy) > 0) {
            XEvent event;
            XNextEvent(dpy, &event);
            if (event.type == SelectionRequest) answerSelectionRequest(&event.xselectionrequest);
            else if (event.type == ClientMessage && event.xclient.message_type == type) {
                *out = event.xclient;
                return 1;
            }
        }
        if (msSince(&start) >= timeoutMs) return 0;
        int fd = ConnectionNumber(dpy);
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(fd, &fds);
        struct timeval wait = {0, 50 * 1000};
        select(fd + 1, &fds, NULL, NULL, &wait);
    }
}

static long awareVersion(Window window) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = NULL;
    long version = -1;
    if (XGetWindowProperty(dpy, window, aAware, 0, 1, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) == Success &&
        data != NULL && count == 1 && format == 32)
        version = (long)*(unsigned long *)data;
    if (data != NULL) XFree(data);
    return version;
}

static int isViewable(Window window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(dpy, window, &attributes) && attributes.map_state == IsViewable;
}

/* The innermost window under the point that says it speaks XDND and is
 * mapped, with every window above it: only then does a drop reach it. With
 * report set, prints the windows on the way, for a failure's message. */
static Window findTarget(int x, int y, long *version, int report) {
    Window root = DefaultRootWindow(dpy), current = root, found = None;
    for (;;) {
        int cx, cy;
        Window child = None;
        if (!XTranslateCoordinates(dpy, root, current, x, y, &cx, &cy, &child) || child == None) break;
        long v = awareVersion(child);
        int viewable = isViewable(child);
        if (report) fprintf(stderr, "xdnd_drop:   window 0x%lx %s, XdndAware %ld\n", (unsigned long)child,
                            viewable ? "viewable" : "not viewable", v);
        if (!viewable) return None;
        if (v >= 0) {
            found = child;
            *version = v;
        }
        current = child;
    }
    return found;
}

static void pause100ms(void) {
    struct timeval pause = {0, 100 * 1000};
    select(0, NULL, NULL, NULL, &pause);
}

/* Enter, position and, once the target has accepted, the drop. 1 when it
 * accepted, 0 when it gave no answer in time (it may not be listening yet),
 * and the program ends when the target refuses outright. */
static int offerDrop(Window target, long version, int x, int y) {
    XClientMessageEvent reply;
    sendMessage(target, aEnter, version << 24, (long)aUriList, None, None);
    sendMessage(target, aPosition, 0, ((long)x << 16) | y, CurrentTime, (long)aActionCopy);
    if (!waitForMessage(aStatus, &reply, 5000)) {
        sendMessage(target, aLeave, 0, 0, 0, 0);
        return 0;
    }
    if ((reply.data.l[1] & 1) == 0) {
        sendMessage(target, aLeave, 0, 0, 0, 0);
        fail("the target refused the drop");
    }
    sendMessage(target, aDrop, 0, CurrentTime, 0, 0);
    return 1;
}

int main(int argc, char **argv) {
    if (argc < 4) fail("usage: xdnd_drop X Y PATH...");
    int x = atoi(argv[1]), y = atoi(argv[2]);
    buildUriList(argc - 3, argv + 3);

    dpy = XOpenDisplay(NULL);
    if (dpy == NULL) fail("cannot open the display");
    aSelection = XInternAtom(dpy, "XdndSelection", False);
    aAware = XInternAtom(dpy, "XdndAware", False);
    aEnter = XInternAtom(dpy, "XdndEnter", False);
    aPosition = XInternAtom(dpy, "XdndPosition", False);
    aStatus = XInternAtom(dpy, "XdndStatus", False);
    aDrop = XInternAtom(dpy, "XdndDrop", False);
    aFinished = XInternAtom(dpy, "XdndFinished", False);
    aLeave = XInternAtom(dpy, "XdndLeave", False);
    aActionCopy = XInternAtom(dpy, "XdndActionCopy", False);
    aUriList = XInternAtom(dpy, "text/uri-list", False);
    aTargets = XInternAtom(dpy, "TARGETS", False);

    Window root = DefaultRootWindow(dpy);
    source = XCreateSimpleWindow(dpy, root, 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(dpy, aSelection, source, CurrentTime);
    if (XGetSelectionOwner(dpy, aSelection) != source) fail("cannot own XdndSelection");

    /* A window that has just been shown may not be mapped on the X side yet,
     * nor listening: wait until it is ready, and offer again when an offer
     * goes unanswered. */
    long version = -1;
    Window target = None;
    int offered = 0;
    struct timeval start;
    gettimeofday(&start, NULL);
    while (!offered && msSince(&start) < 60000) {
        target = findTarget(x, y, &version, 0);
        if (target == None) {
            pause100ms();
            continue;
        }
        if (version > 5) version = 5;
        XWarpPointer(dpy, None, root, 0, 0, 0, 0, x, y);
        offered = offerDrop(target, version, x, y);
    }
    if (!offered) {
        fprintf(stderr, "xdnd_drop: at (%d, %d):\n", x, y);
        findTarget(x, y, &version, 1);
        fail(target == None ? "no mapped XDND-aware window under the point" : "no XdndStatus from the target");
    }
    XClientMessageEvent reply;
    /* The target handles the drop before it says it is finished; a program
     * that runs its whole batch there may take a while. */
    if (!waitForMessage(aFinished, &reply, 600000)) fail("no XdndFinished from the target");
    printf("dropped %d path(s) on window 0x%lx\n", argc - 3, (unsigned long)target);
    XCloseDisplay(dpy);
    return 0;
}
