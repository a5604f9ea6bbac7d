"""zemb.stream against the same captures made back to back by zemb.capture."""
import zemb

from goals import Goal, measures
from timing import best_interleaved

X1_MINI = "ZX1M2103A017"
FRAMES = 8
STREAM = Goal("zemb.stream throughput / back-to-back zemb.capture (X1 Mini)", at_least=0.9)


@measures(STREAM)
def stream_throughput():
    """Frames per second of zemb.stream (a consumer that only takes them) against zemb.capture called
    back to back, 8 frames a turn, the two taking turns; best of 5 each. The goal is at least 0.9x."""
    with zemb.System(), zemb.open_x1(X1_MINI) as camera:
        def back_to_back():
            for _ in range(FRAMES):
                zemb.capture(camera)

        def streamed():
            with zemb.stream(camera, count=FRAMES) as frames:
                taken = sum(1 for _ in frames)
            assert taken + frames.dropped == FRAMES

        plain, stream = best_interleaved([back_to_back, streamed], repeat=5)
    print(f"streaming: {FRAMES} X1 Mini frames back to back {plain * 1e3:.0f} ms, through zemb.stream "
          f"{stream * 1e3:.0f} ms, throughput {STREAM.record(plain / stream)}")


BENCHMARKS = [stream_throughput]
