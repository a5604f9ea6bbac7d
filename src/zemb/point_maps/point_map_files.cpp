// Point maps to and from PLY and PCD files.
#include "formats/point_cloud.h"
#include "images/image_data.h"
#include "point_maps/point_map_data.h"

namespace Zemb {

PointMap PointMap::CreateFromFile(const char* path, Size size, PointMapUnit::Enum unit) {
    const char* op = "PointMap::CreateFromFile";
    if (zemb::point_map_bytes(op, PointMapType::PointsOnly, size) == 0) return PointMap();
    zemb::CloudFile file;
    if (!file.open(op, path, size, unit)) return PointMap();
    // Decoding writes every point (and normal): the map need not be filled with NaN first.
    std::shared_ptr<zemb::PointMapData> map =
        zemb::make_point_map(op, file.has_normals() ? PointMapType::PointsNormals : PointMapType::PointsOnly, size,
                             zemb::Owner::Caller, nullptr, nullptr, zemb::Blank::Unwritten);
    if (!map || !file.decode(op, map->point_data(), map->normal_data())) return PointMap();
    return zemb::publish(std::move(map));
}

bool PointMap::Save(const char* path, PointMapUnit::Enum unit, bool binary, const Image& image) {
    const char* op = "PointMap::Save";
    // Held until the function returns, because cloud stores raw pointers into this map's blocks.
    std::shared_ptr<zemb::PointMapData> map = zemb::point_map_store().find(op, *this);
    if (!map) return false;
    zemb::CloudView cloud;
    cloud.size = map->size;
    cloud.points = map->point_data();
    cloud.normals = map->normal_data();
    // The empty handle asks for no colours; any other must name an image of the map's size.
    std::shared_ptr<zemb::ImageData> colours;
    // `colours` is declared outside this block so that the image, too, stays alive while
    // save_point_cloud reads through cloud.colours. Colours are matched to points by pixel, hence
    // the equal sizes demanded below.
    if (image.slot != 0 || image.generation != 0) {
        colours = zemb::image_store().find(op, image);
        if (!colours) return false;
        if (colours->size.width != map->size.width || colours->size.height != map->size.height)
            return zemb::fail(Error_InvalidArgument, op,
                              "the image is " + std::to_string(colours->size.width) + "x" +
                                  std::to_string(colours->size.height) + ", the point map " +
                                  std::to_string(map->size.width) + "x" + std::to_string(map->size.height));
        cloud.colours = colours->data();
        cloud.colour_type = colours->type;
    }
    if (!zemb::save_point_cloud(op, path, cloud, unit, binary)) return false;
    zemb::succeed();
    return true;
}

}  // namespace Zemb
