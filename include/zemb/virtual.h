// The virtual library's own C interface beyond the camera interface, for tests and examples (reached
// from Python through ctypes): device catalogues, fault simulation, scene rendering, map making.
#pragma once

#include "zemb/virtual/catalogue.h"
#include "zemb/virtual/cameras.h"
#include "zemb/virtual/maps.h"
