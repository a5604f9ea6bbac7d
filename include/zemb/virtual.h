// The virtual library's own C interface beyond the camera interface, for tests and examples (reached
// from Python through ctypes and the zemb_virtual package): device catalogues, fault simulation, the
// simulated world and its ground truth, map making.
#pragma once

#include "zemb/virtual/catalogue.h"
#include "zemb/virtual/cameras.h"
#include "zemb/virtual/maps.h"
#include "zemb/virtual/world.h"
