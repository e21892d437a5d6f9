// A user's click, for the window benchmarks: reads lines "X Y" from standard
// input and, for each, has the X server's test extension move the pointer to
// X,Y on the screen and press and release the first button there. Ends at the
// end of its input; 2 on a bad start.
//   x_click < clicks
#include <X11/extensions/XTest.h>
#include <stdio.h>

int main(void) {
    Display* d = XOpenDisplay(NULL);
    int ev, err, major, minor;
    if (!d || !XTestQueryExtension(d, &ev, &err, &major, &minor)) {
        fprintf(stderr, "x_click: needs an X display with the test extension\n");
        return 2;
    }
    int x, y;
    while (scanf("%d %d", &x, &y) == 2) {
        XTestFakeMotionEvent(d, -1, x, y, 0);
        XTestFakeButtonEvent(d, 1, True, 0);
        XTestFakeButtonEvent(d, 1, False, 0);
        XSync(d, False);
    }
    XCloseDisplay(d);
    return 0;
}
