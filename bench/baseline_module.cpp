// Baselines of the benchmarks, built as their own module: the cheapest useful pybind11 function,
// releasing the interpreter lock around a call that returns an int, as the module's bindings do; and a
// plain pybind11 buffer export of the same shape as a point map's, asking no library and counting
// nothing.
#include <pybind11/pybind11.h>

#include <vector>

namespace {

int volatile last_error = 0;
int read_last_error() { return last_error; }

struct PlainPoints {
    pybind11::ssize_t width, height;
    std::vector<double> values;
    PlainPoints(pybind11::ssize_t w, pybind11::ssize_t h) : width(w), height(h), values(std::size_t(w * h * 3)) {}
};

}  // namespace

PYBIND11_MODULE(zemb_bench_baseline, m) {
    namespace py = pybind11;
    m.def("noop", &read_last_error, py::call_guard<py::gil_scoped_release>());
    py::class_<PlainPoints>(m, "PlainPoints", py::buffer_protocol())
        .def(py::init<py::ssize_t, py::ssize_t>())
        .def_buffer([](PlainPoints& points) {
            return py::buffer_info(points.values.data(), {points.height, points.width, py::ssize_t(3)},
                                   {points.width * 24, py::ssize_t(24), py::ssize_t(8)}, /*readonly=*/false);
        });
}
