// The whole camera library interface.
#pragma once

#include "zemb/image.h"
#include "zemb/point_map.h"
#include "zemb/records.h"
#include "zemb/system.h"
#include "zemb/tools.h"
#include "zemb/types.h"
#include "zemb/x1.h"
#include "zemb/x2.h"
