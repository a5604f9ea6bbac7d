// Device catalogue of the virtual library.
//
// The library discovers the devices of one catalogue: the built-in one, or a JSON file (format in
// src/zemb/system/catalogue_json.h, example in examples/devices.json). The first SystemInit loads the
// file named by the environment variable ZEMB_DEVICES, or the built-in catalogue when it is unset or
// empty; the catalogue then stays loaded for the process, across SystemShutdown and SystemInit.
#pragma once

#include "zemb/types.h"

extern "C" {

// Replaces the loaded catalogue by the one in the JSON file at `path`, or by the built-in catalogue
// when `path` is null. Only while the system is down (before SystemInit or after SystemShutdown).
// Returns 0, or a negative error code with the library's last error set: Error_Busy while the system
// is initialized, Error_File when the file cannot be read, Error_BadFormat when it is malformed (the
// message names the file and the fault). A refused catalogue loads nothing: the previous one stays.
// Loading resets the devices' network settings to the catalogue's.
ZEMB_API int zemb_virtual_load_catalogue(const char* path);

}
