// The baseline of the call-overhead benchmark: the cheapest useful pybind11 function, releasing the
// interpreter lock around a call that returns an int, as the module's bindings do.
#include <pybind11/pybind11.h>

namespace {
int volatile last_error = 0;
int read_last_error() { return last_error; }
}  // namespace

PYBIND11_MODULE(zemb_bench_baseline, m) {
    m.def("noop", &read_last_error, pybind11::call_guard<pybind11::gil_scoped_release>());
}
