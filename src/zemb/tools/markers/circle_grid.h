// The circle-grid plate in an image: dark circles on a light plate, `columns` x `rows` of them.
#pragma once

#include <vector>

#include "tools/markers/dark_ellipse_fit.h"

namespace zemb {

// The plate's circles ordered row by row (the row with the smallest image y first, each from left to
// right; when columns == rows the rows are the lines closer to the image's x direction); empty when the
// image holds no such grid. Of the dark ellipses in the image, the grid is the set of `columns` x `rows`
// that a projective map of the ideal grid lays onto integer positions one to one.
std::vector<Blob> find_circle_grid(const GreyImage& image, int columns, int rows);

}  // namespace zemb
