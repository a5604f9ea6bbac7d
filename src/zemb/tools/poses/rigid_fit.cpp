/*
 * Alternates a closed-form fit with a residual test, each round using just the pairs that passed
 * the one before, until the set is stable or ten rounds are done. The pairs are tracked by index,
 * so the inputs stay untouched.
 */
#include "tools/poses/rigid_fit.h"

#include <algorithm>
#include <cmath>

#include <Eigen/Geometry>

namespace zemb {

bool fit_rigid(const std::vector<Eigen::Vector3d>& from, const std::vector<Eigen::Vector3d>& to, double tolerance,
               RigidMotion& motion) {
    // Points beyond the end of the shorter list have no partner and are ignored.
    std::vector<std::size_t> kept(std::min(from.size(), to.size()));
    for (std::size_t i = 0; i < kept.size(); ++i) kept[i] = i;
    for (int round = 0; round < 10; ++round) {
        if (kept.size() < 3) return false;
        Eigen::Matrix3Xd a(3, kept.size()), b(3, kept.size());
        for (std::size_t i = 0; i < kept.size(); ++i) a.col(i) = from[kept[i]], b.col(i) = to[kept[i]];
        const Eigen::Matrix4d m = Eigen::umeyama(a, b, false);
        motion.rotation = m.topLeftCorner<3, 3>();
        motion.translation = m.topRightCorner<3, 1>();
        std::vector<double> residuals(kept.size());
        double sum = 0;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            residuals[i] = (motion(from[kept[i]]) - to[kept[i]]).norm();
            sum += residuals[i] * residuals[i];
        }
        motion.rms = std::sqrt(sum / double(kept.size()));
        motion.kept = int(kept.size());
        std::vector<double> sorted = residuals;
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        // With a tolerance of 0.05, a median of 0.01 gives 0.044 and the tolerance rules; a median
        // of 0.02 gives 0.089.
        const double limit = std::max(3 * 1.4826 * sorted[sorted.size() / 2], tolerance);
        std::vector<std::size_t> next;
        for (std::size_t i = 0; i < kept.size(); ++i)
            if (residuals[i] <= limit) next.push_back(kept[i]);
        if (next.size() == kept.size()) break;
        kept.swap(next);
    }
    return motion.rotation.allFinite() && motion.translation.allFinite();
}

}  // namespace zemb
