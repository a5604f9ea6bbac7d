// One grey level per pixel, as the tools read an image: Mono8 in place, colour images converted once.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "images/image_data.h"

namespace zemb {

struct GreyImage {
    int width = 0;
    int height = 0;
    const std::uint8_t* pixels = nullptr;  // width * height, rows without gaps
    std::vector<std::uint8_t> converted;   // the grey copy of a colour image
    std::shared_ptr<ImageData> source;     // keeps the image's memory alive while it is read

    std::uint8_t at(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
    const std::uint8_t* row(int y) const { return pixels + std::size_t(y) * width; }

    // The grey level at a sub-pixel position, interpolated bilinearly; -1 outside the image.
    double sample(double x, double y) const {
        const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
        if (x0 < 0 || y0 < 0 || x0 + 1 >= width || y0 + 1 >= height) return -1;
        const double fx = x - x0, fy = y - y0;
        const std::uint8_t* p = pixels + std::size_t(y0) * width + x0;
        return (1 - fy) * ((1 - fx) * p[0] + fx * p[1]) + fy * ((1 - fx) * p[width] + fx * p[width + 1]);
    }
};

// The grey view of image `handle`; false with the error set for `op` when it names no image.
bool grey_image(const char* op, Zemb::HandleValue handle, GreyImage& grey);

// The grey view of caller bytes (width * height Mono8).
GreyImage grey_image(const std::uint8_t* pixels, int width, int height);

// The grey level of each of `count` colour pixels: the mean of its three channels, whichever order
// they are in.
void grey_from_colour(const std::uint8_t* rgb, std::size_t count, std::uint8_t* grey);

}  // namespace zemb
