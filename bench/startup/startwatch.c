/* Starts a program on the X display and reports, in milliseconds since it
 * was started, when its first large top-level window was mapped and when
 * that window first held a picture (its pixels no longer all one colour).
 * Both programs of the start-up benchmark are timed by this one clock.
 * Usage: qmx-bench-startwatch [--timeout S] program [args...]
 * Prints "mapped <ms> painted <ms>" and ends the program (SIGTERM). */
#define _POSIX_C_SOURCE 200809L
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double nowMs(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static int ignoreErrors(Display *d, XErrorEvent *e)
{
    (void)d;
    (void)e;
    return 0;
}

/* True when a line of pixels across the window is not all one colour. */
static int uniformLine(Display *d, Window w, int x, int y, int width, int height)
{
    XImage *img = XGetImage(d, w, x, y, width, height, AllPlanes, ZPixmap);
    if (!img)
        return 1;
    const unsigned long first = XGetPixel(img, 0, 0);
    int uniform = 1;
    for (int i = 0; i < width && uniform; ++i)
        for (int j = 0; j < height && uniform; ++j)
            uniform = XGetPixel(img, i, j) == first;
    XDestroyImage(img);
    return uniform;
}

static int painted(Display *d, Window w)
{
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable)
        return 0;
    return !uniformLine(d, w, a.width / 2, 0, 1, a.height) || !uniformLine(d, w, 0, a.height / 2, a.width, 1);
}

int main(int argc, char **argv)
{
    double timeoutS = 60;
    int first = 1;
    if (argc > 2 && strcmp(argv[1], "--timeout") == 0) {
        timeoutS = atof(argv[2]);
        first = 3;
    }
    if (first >= argc) {
        fprintf(stderr, "usage: %s [--timeout S] program [args...]\n", argv[0]);
        return 2;
    }
    Display *d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "no X display\n");
        return 2;
    }
    XSetErrorHandler(ignoreErrors);
    const Window root = DefaultRootWindow(d);
    XSelectInput(d, root, SubstructureNotifyMask);
    XSync(d, False);

    const double t0 = nowMs();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[first], argv + first);
        perror(argv[first]);
        _exit(127);
    }

    enum { MaxWindows = 64 };
    Window candidates[MaxWindows];
    int count = 0;
    double mapped = -1, shown = -1;
    while (shown < 0 && nowMs() - t0 < timeoutS * 1e3) {
        int status;
        if (waitpid(child, &status, WNOHANG) == child) {
            fprintf(stderr, "the program ended before its window was painted\n");
            return 1;
        }
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type != MapNotify || e.xmap.override_redirect)
                continue;
            XWindowAttributes a;
            /* Large top-level windows only: no splash or tool windows. */
            if (XGetWindowAttributes(d, e.xmap.window, &a) && a.width >= 300 && a.height >= 200
                && count < MaxWindows) {
                candidates[count++] = e.xmap.window;
                if (mapped < 0)
                    mapped = nowMs() - t0;
            }
        }
        for (int i = 0; i < count && shown < 0; ++i)
            if (painted(d, candidates[i]))
                shown = nowMs() - t0;
        if (shown < 0) {
            struct pollfd p = {ConnectionNumber(d), POLLIN, 0};
            poll(&p, 1, count ? 2 : 20);
        }
    }
    kill(child, SIGTERM);
    for (int i = 0; i < 300 && waitpid(child, NULL, WNOHANG) == 0; ++i)
        usleep(10000);
    if (waitpid(child, NULL, WNOHANG) == 0) {
        kill(child, SIGKILL);
        waitpid(child, NULL, 0);
    }
    if (shown < 0) {
        fprintf(stderr, "no window painted within %.0f s\n", timeoutS);
        return 1;
    }
    printf("mapped %.1f painted %.1f\n", mapped, shown);
    return 0;
}
