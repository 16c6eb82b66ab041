"""Something to stream: a small window in which a ball moves, sixty times a second. Run it on a machine's display."""

import itertools
import math
import time

from Xlib import X, display

WIDTH, HEIGHT, BALL = 360, 220, 48
GROUND, COLOR = 0x10243A, 0xFFB020
PERIOD = 1 / 60


def main():
    connection = display.Display()
    screen = connection.screen()
    left = screen.width_in_pixels - WIDTH - 40
    window = screen.root.create_window(left, 60, WIDTH, HEIGHT, 0, X.CopyFromParent, override_redirect=True)
    canvas = window.create_pixmap(WIDTH, HEIGHT, screen.root_depth)
    ground, ball = (window.create_gc(foreground=color, graphics_exposures=False) for color in (GROUND, COLOR))
    window.map()

    start = time.monotonic()
    for frame in itertools.count():
        x = (WIDTH - BALL) * (1 + math.sin(frame / 50)) / 2
        y = (HEIGHT - BALL) * (1 - abs(math.sin(frame / 22)))
        canvas.fill_rectangle(ground, 0, 0, WIDTH, HEIGHT)
        canvas.fill_arc(ball, round(x), round(y), BALL, BALL, 0, 360 * 64)
        window.copy_area(ball, canvas, 0, 0, WIDTH, HEIGHT, 0, 0)
        connection.sync()
        time.sleep(PERIOD - (time.monotonic() - start) % PERIOD)


if __name__ == "__main__":
    main()
