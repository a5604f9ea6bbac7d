// The base type that every bound class shares (pybind11_object).
#pragma once

namespace pyzemb {

// Makes a bare instance of the shared base type, or of a class that derives from it without being
// bound, a TypeError instead of a process abort. pybind11's allocator throws a C++ exception from the
// type's constructor slot when the type has no bound base, and nothing catches it there. Python reaches
// that slot through `PyZemb.Size.__mro__[1]()` and through pickle protocols 0 and 1, whose copyreg
// reduction copies an object by calling its first base that is not a heap type, which for every bound
// class is this one. Bound classes keep making their instances as before, through the same guarded slot
// (classes made earlier, by this module or another that shares the base, are given it too).
void guard_shared_base_type();

}  // namespace pyzemb
