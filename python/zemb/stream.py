"""Streaming: frames captured one after another by a background thread while the caller works on the
ones before."""
from __future__ import annotations

import collections
import threading
from types import TracebackType
from typing import Any, Deque, Optional, Type, Union

import PyZemb

from .frame import Frame, capture
from .options import CaptureOptions, OptionsArgument, as_options


class _Pump:
    """The capturing thread's side. It holds no reference to the FrameStream, so that a stream nobody
    refers to any more is collected, and its thread stopped, like a closed one."""

    def __init__(self, camera: Union[PyZemb.X1, PyZemb.X2], options: Optional[CaptureOptions],
                 count: Optional[int], queue: int) -> None:
        self.camera, self.options, self.count, self.capacity = camera, options, count, queue
        self.frames: Deque[Frame] = collections.deque()
        self.condition = threading.Condition()
        self.stopping = False
        self.finished = False
        self.error: Optional[BaseException] = None
        self.captured = 0
        self.dropped = 0

    def run(self) -> None:
        try:
            while not self.stopping and (self.count is None or self.captured < self.count):
                # The library call inside runs without the interpreter lock: the consumer runs meanwhile.
                frame = capture(self.camera, self.options)
                with self.condition:
                    if self.stopping:
                        break
                    if len(self.frames) == self.capacity:
                        self.frames.popleft()  # the consumer is behind: the oldest frame goes
                        self.dropped += 1
                    self.frames.append(frame)
                    self.captured += 1
                    self.condition.notify_all()
        except BaseException as error:  # handed to the consumer, which raises it after the frames before it
            self.error = error
        finally:
            with self.condition:
                self.finished = True
                self.condition.notify_all()

    def stop(self) -> None:
        with self.condition:
            self.stopping = True
            self.frames.clear()
            self.condition.notify_all()


class FrameStream:
    """An iterator of the Frames a background thread captures (see stream()). `captured` counts the
    frames taken, `dropped` those thrown away because the consumer was behind and the queue full."""

    def __init__(self, camera: Union[PyZemb.X1, PyZemb.X2], options: OptionsArgument = None,
                 count: Optional[int] = None, queue: int = 2) -> None:
        if not isinstance(camera, (PyZemb.X1, PyZemb.X2)):
            raise TypeError(f"stream needs a PyZemb.X1 or PyZemb.X2, not {type(camera).__name__}")
        if count is not None and count < 0:
            raise ValueError(f"count must be None or at least 0, not {count}")
        if queue < 1:
            raise ValueError(f"queue must hold at least 1 frame, not {queue}")
        kind = "X2" if isinstance(camera, PyZemb.X2) else "X1"
        self._pump = _Pump(camera, as_options(kind, options), count, queue)
        self._thread = threading.Thread(target=self._pump.run, name="zemb.stream", daemon=True)
        self._thread.start()

    @property
    def captured(self) -> int:
        return self._pump.captured

    @property
    def dropped(self) -> int:
        return self._pump.dropped

    def __iter__(self) -> "FrameStream":
        return self

    def __next__(self) -> Frame:
        pump = self._pump
        with pump.condition:
            while not pump.frames and not pump.finished and not pump.stopping:
                pump.condition.wait()
            if pump.frames:
                return pump.frames.popleft()
        self._thread.join()
        error, pump.error = pump.error, None
        if error is not None:
            raise error
        raise StopIteration

    def close(self) -> None:
        """Stops the capturing (a capture under way is finished first, as the library cannot cut it
        short) and forgets the frames not yet taken. The camera stays open. Closing twice is harmless."""
        self._pump.stop()
        if self._thread is not threading.current_thread():
            self._thread.join()

    def __enter__(self) -> "FrameStream":
        return self

    def __exit__(self, kind: Optional[Type[BaseException]], error: Optional[BaseException],
                 trace: Optional[TracebackType]) -> None:
        self.close()

    def __del__(self) -> None:
        pump: Any = getattr(self, "_pump", None)
        if pump is not None:
            pump.stop()


def stream(camera: Union[PyZemb.X1, PyZemb.X2], options: OptionsArgument = None, count: Optional[int] = None,
           queue: int = 2) -> FrameStream:
    """Frames of `camera` captured one after another by a background thread, with `options` (a record, a
    dictionary as options_to_dict gives it, or None for the camera's current options), `count` of them
    (None: until closed). Up to `queue` frames wait for the consumer; when it is slower than the camera,
    the oldest waiting frame is dropped (and counted in `dropped`) so that it always gets recent ones.
    A failed capture ends the stream: the frames taken before it come first, then its ZembError.

        with zemb.stream(cam) as frames:
            for frame in frames:
                ...

    The stream stops when the block ends, when close() is called or when nothing refers to it any more.
    Close it before the camera's own block ends."""
    return FrameStream(camera, options, count, queue)
