"""Work done beside the captures: a thread that runs the latest work handed to it. A frame's cloud goes to
the page from one such thread and its pictures and truth map are made in another, so that the capture
thread only captures; when frames come faster than their pictures, the pictures of the frames in between
are skipped."""
from __future__ import annotations

import os
import threading
import time
from typing import Callable, Optional

NICENESS = 10


class LatestOnly:
    """Runs the work submitted last, one piece at a time, in a thread of its own.

    `niceness`: the thread's priority below the process's (0: the same). `share`: the most of one
    processor its work may take over time (1: all). After a piece that took c seconds of processor time,
    the next starts c * (1 / share - 1) seconds after it at the earliest: on a computer of two cores, the
    captures use both, and whatever runs beside them slows them by what it takes. `spacing`: the fewest
    seconds from the start of one piece to the start of the next (it may be changed at any time, and holds
    at once for the work waiting). Work that comes after a pause starts at once."""

    def __init__(self, name: str, on_error: Callable[[BaseException], None], niceness: int = NICENESS,
                 share: float = 1.0) -> None:
        if not 0 < share <= 1:
            raise ValueError(f"a share of {share} of a processor")
        self._on_error, self._niceness, self._share = on_error, niceness, share
        self._spacing = 0.0
        self._waiting: Optional[Callable[[], None]] = None
        self._busy = False
        self._stopped = False
        self._rested = 0.0  # time.monotonic() before which no work starts, for the share
        self._began = -float("inf")  # when the last piece started
        self._changed = threading.Condition()
        self._thread = threading.Thread(target=self._run, name=name, daemon=True)
        self._thread.start()

    @property
    def spacing(self) -> float:
        return self._spacing

    @spacing.setter
    def spacing(self, seconds: float) -> None:
        with self._changed:
            self._spacing = seconds
            self._changed.notify_all()

    def submit(self, work: Callable[[], None]) -> None:
        """Runs `work` after the work under way, in place of any work still waiting."""
        with self._changed:
            self._waiting = work
            self._changed.notify_all()

    def wait_idle(self, timeout: Optional[float] = None) -> bool:
        """Waits until no work waits or runs; False when `timeout` passed first."""
        with self._changed:
            return self._changed.wait_for(lambda: self._waiting is None and not self._busy, timeout)

    def stop(self, timeout: Optional[float] = None) -> None:
        """Drops the waiting work and ends the thread after the work under way."""
        with self._changed:
            self._stopped, self._waiting = True, None
            self._changed.notify_all()
        self._thread.join(timeout)

    def _next(self) -> Optional[Callable[[], None]]:
        """The work to run next, once its time has come; None when stopped."""
        with self._changed:
            while True:
                if self._stopped:
                    return None
                pause = max(self._rested, self._began + self._spacing) - time.monotonic()
                if self._waiting is not None and pause <= 0:
                    work, self._waiting, self._busy = self._waiting, None, True
                    return work
                self._changed.wait(pause if self._waiting is not None else None)

    def _run(self) -> None:
        if self._niceness:
            try:
                os.setpriority(os.PRIO_PROCESS, threading.get_native_id(), self._niceness)
            except (AttributeError, OSError):  # a system without per-thread priorities: the same priority
                pass
        while True:
            work = self._next()
            if work is None:
                return
            spent, began = time.thread_time(), time.monotonic()
            try:
                work()
            except Exception as error:  # shown on the page; the next work is done as usual
                self._on_error(error)
            finally:
                spent = time.thread_time() - spent
                with self._changed:
                    self._busy = False
                    self._rested, self._began = time.monotonic() + spent * (1 / self._share - 1), began
                    self._changed.notify_all()
