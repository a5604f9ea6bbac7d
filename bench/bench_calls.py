"""Call overhead of a trivial binding."""
import PyZemb
import zemb_bench_baseline

from timing import best_interleaved


def call_overhead():
    """GetLastError against a bare pybind11 function that also releases the interpreter lock."""
    binding, baseline = best_interleaved([PyZemb.GetLastError, zemb_bench_baseline.noop], number=200_000)
    print(f"call overhead: GetLastError {binding * 1e9:.0f} ns, bare pybind11 call {baseline * 1e9:.0f} ns, "
          f"ratio {binding / baseline:.2f}")


BENCHMARKS = [call_overhead]
