#include "tools/markers/circle_grid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <Eigen/Dense>

namespace zemb {

namespace {

// The homography taking four points onto four others.
Eigen::Matrix3d homography(const std::array<Eigen::Vector2d, 4>& from, const std::array<Eigen::Vector2d, 4>& to) {
    Eigen::Matrix<double, 8, 8> a;
    Eigen::Matrix<double, 8, 1> b;
    for (int i = 0; i < 4; ++i) {
        const double x = from[i].x(), y = from[i].y(), u = to[i].x(), v = to[i].y();
        a.row(2 * i) << x, y, 1, 0, 0, 0, -u * x, -u * y;
        a.row(2 * i + 1) << 0, 0, 0, x, y, 1, -v * x, -v * y;
        b(2 * i) = u, b(2 * i + 1) = v;
    }
    const Eigen::Matrix<double, 8, 1> h = a.fullPivLu().solve(b);
    Eigen::Matrix3d m;
    m << h(0), h(1), h(2), h(3), h(4), h(5), h(6), h(7), 1;
    return m;
}

Eigen::Vector2d apply(const Eigen::Matrix3d& h, const Eigen::Vector2d& p) {
    const Eigen::Vector3d q = h * p.homogeneous();
    return q.head<2>() / q.z();
}

// Orders `blobs` (exactly columns x rows of them) on the grid whose corners are `corners` (top left, top
// right, bottom right, bottom left as seen); empty when they do not fall one to one on its positions.
std::vector<Blob> order_on_grid(const std::vector<Blob>& blobs, const std::array<Eigen::Vector2d, 4>& corners,
                                int columns, int rows) {
    const std::array<Eigen::Vector2d, 4> ideal{Eigen::Vector2d(0, 0), Eigen::Vector2d(columns - 1, 0),
                                               Eigen::Vector2d(columns - 1, rows - 1), Eigen::Vector2d(0, rows - 1)};
    Eigen::Matrix3d h = homography(corners, ideal);
    // Refine the map with every circle once they are placed, then place them again.
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<int> slot(blobs.size(), -1);
        std::vector<int> taken(std::size_t(columns) * rows, -1);
        for (std::size_t i = 0; i < blobs.size(); ++i) {
            const Eigen::Vector2d g = apply(h, blobs[i].centre);
            const double c = std::round(g.x()), r = std::round(g.y());
            if (!g.allFinite() || std::abs(g.x() - c) > 0.3 || std::abs(g.y() - r) > 0.3 || c < 0 || r < 0 ||
                c >= columns || r >= rows)
                return {};
            const int at = int(r) * columns + int(c);
            if (taken[at] >= 0) return {};
            taken[at] = int(i);
            slot[i] = at;
        }
        if (pass == 1) {
            std::vector<Blob> ordered;
            for (int index : taken) ordered.push_back(blobs[index]);
            return ordered;
        }
        // Least-squares homography over all circles.
        Eigen::MatrixXd a(2 * blobs.size(), 9);
        for (std::size_t i = 0; i < blobs.size(); ++i) {
            const double x = blobs[i].centre.x(), y = blobs[i].centre.y();
            const double u = slot[i] % columns, v = slot[i] / columns;
            a.row(2 * i) << x, y, 1, 0, 0, 0, -u * x, -u * y, -u;
            a.row(2 * i + 1) << 0, 0, 0, x, y, 1, -v * x, -v * y, -v;
        }
        Eigen::JacobiSVD<Eigen::MatrixXd> svd(a, Eigen::ComputeFullV);
        const Eigen::VectorXd v = svd.matrixV().col(8);
        h << v(0), v(1), v(2), v(3), v(4), v(5), v(6), v(7), v(8);
    }
    return {};
}

// The corners of a point set as seen: extremes of x + y and x - y.
std::array<Eigen::Vector2d, 4> corners_of(const std::vector<Blob>& blobs) {
    std::array<Eigen::Vector2d, 4> c;
    auto extreme = [&](auto key) {
        return std::max_element(blobs.begin(), blobs.end(), [&](const Blob& a, const Blob& b) {
                   return key(a.centre) < key(b.centre);
               })->centre;
    };
    c[0] = extreme([](const Eigen::Vector2d& p) { return -(p.x() + p.y()); });
    c[1] = extreme([](const Eigen::Vector2d& p) { return p.x() - p.y(); });
    c[2] = extreme([](const Eigen::Vector2d& p) { return p.x() + p.y(); });
    c[3] = extreme([](const Eigen::Vector2d& p) { return p.y() - p.x(); });
    return c;
}

// Grid orderings of `group`: rows along the top edge, or (for a transposed view) along the left edge.
std::vector<Blob> grid_of(const std::vector<Blob>& group, int columns, int rows) {
    const std::array<Eigen::Vector2d, 4> c = corners_of(group);
    std::vector<Blob> ordered = order_on_grid(group, c, columns, rows);
    if (!ordered.empty()) return ordered;
    // Rows along the left edge: the grid's first row runs from the top left down to the bottom left.
    return order_on_grid(group, {c[0], c[3], c[2], c[1]}, columns, rows);
}

// Groups of blobs that lie together: each blob joined to those within 1.6 times the distance to its
// nearest neighbour, so that a grid stays one group and the blobs of other prints apart from it do not
// join it.
std::vector<std::vector<Blob>> neighbourhoods(const std::vector<Blob>& blobs) {
    const std::size_t n = blobs.size();
    std::vector<std::size_t> group(n);
    for (std::size_t i = 0; i < n; ++i) group[i] = i;
    auto root = [&](std::size_t i) {
        while (group[i] != i) i = group[i] = group[group[i]];
        return i;
    };
    for (std::size_t i = 0; i < n; ++i) {
        double nearest = std::numeric_limits<double>::infinity();
        for (std::size_t j = 0; j < n; ++j)
            if (j != i) nearest = std::min(nearest, (blobs[i].centre - blobs[j].centre).norm());
        for (std::size_t j = 0; j < n; ++j)
            if (j != i && (blobs[i].centre - blobs[j].centre).norm() <= 1.6 * nearest) group[root(i)] = root(j);
    }
    std::vector<std::vector<Blob>> groups(n);
    for (std::size_t i = 0; i < n; ++i) groups[root(i)].push_back(blobs[i]);
    return groups;
}

}  // namespace

std::vector<Blob> find_circle_grid(const GreyImage& image, int columns, int rows) {
    const std::size_t wanted = std::size_t(columns) * rows;
    if (columns < 2 || rows < 2) return {};
    auto area = [](const Blob& b) { return std::abs(b.shape.determinant()); };
    for (std::vector<Blob>& blobs : neighbourhoods(find_dark_ellipses(image, 12))) {
        if (blobs.size() < wanted) continue;
        // The plate's circles are alike in size: try each run of consecutive blobs in the order of their
        // areas, so that other dark round things, smaller or larger, fall outside the run.
        std::sort(blobs.begin(), blobs.end(), [&](const Blob& a, const Blob& b) { return area(a) < area(b); });
        for (std::size_t first = 0; first + wanted <= blobs.size(); ++first) {
            std::vector<Blob> group(blobs.begin() + first, blobs.begin() + first + wanted);
            if (area(group.back()) > 2.0 * area(group.front())) continue;
            std::vector<Blob> ordered = grid_of(group, columns, rows);
            if (!ordered.empty()) return ordered;
        }
    }
    return {};
}

}  // namespace zemb
