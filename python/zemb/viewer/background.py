"""Work done beside the captures: a thread that runs the latest work handed to it. The pictures and the
truth map of a frame are made here, after its cloud has gone to the page and while the next capture
runs; when frames come faster than their pictures, the pictures of the frames in between are skipped."""
from __future__ import annotations

import os
import threading
from typing import Callable, Optional

NICENESS = 10


class LatestOnly:
    def __init__(self, name: str, on_error: Callable[[BaseException], None]) -> None:
        self._on_error = on_error
        self._waiting: Optional[Callable[[], None]] = None
        self._busy = False
        self._stopped = False
        self._changed = threading.Condition()
        self._thread = threading.Thread(target=self._run, name=name, daemon=True)
        self._thread.start()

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

    def _run(self) -> None:
        # Behind the captures and the page for the processor: this work may wait, a capture should not.
        try:
            os.setpriority(os.PRIO_PROCESS, threading.get_native_id(), NICENESS)
        except (AttributeError, OSError):  # a system without per-thread priorities: the same priority
            pass
        while True:
            with self._changed:
                self._changed.wait_for(lambda: self._waiting is not None or self._stopped)
                if self._stopped:
                    return
                work, self._waiting, self._busy = self._waiting, None, True
            try:
                assert work is not None
                work()
            except Exception as error:  # shown on the page; the next frame's pictures are made as usual
                self._on_error(error)
            finally:
                with self._changed:
                    self._busy = False
                    self._changed.notify_all()
