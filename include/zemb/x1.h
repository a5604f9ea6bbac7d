// A device used as one camera beside its projector.
#pragma once

#include "zemb/point_map.h"
#include "zemb/system.h"

namespace Zemb {

// Declares a camera handle that is passed by value, the settings of one capture and an optional
// transformation of the points. Create yields the handle for one camera of a device and Destroy
// takes it back, with Open and Close in between. Capture returns only a bool; the image and the
// maps are fetched afterwards by separate Get calls. Both settings structures start from defaults,
// so a caller changes just the fields it needs. The assertions after the class fix their binary
// layout, so moving a field stops the build.
class ZEMB_API X1 : public HandleValue {
public:
    // Settings of one capture. The HDR lists hold one entry per HDR exposure.
    struct CaptureOptions {
        // The two bools take offsets 0 and 1, and two bytes of padding put the next int32 at 4.
        // Field order here is therefore part of the binary interface, not a matter of style.
        bool calc_normal = false;
        bool transform_to_camera = true;
        std::int32_t filter_range = 0;
        bool use_auto_noise_removal = true;
        double noise_removal_distance = 0.0;
        std::int32_t noise_removal_point_number = 40;
        std::int32_t light_contrast_threshold = 3;
        std::int32_t phase_filter_range = 0;
        std::int32_t exposure_time_2d = 11;
        std::int32_t exposure_time_3d = 11;
        std::int32_t projector_brightness = 240;
        // Gains are in decibels, so 0 means no amplification, not a black image.
        float gain_2d = 0.0f;
        float gain_3d = 0.0f;
        // The four lists below share one index and have three slots, so a count above 3 has no
        // settings to go with it. With the defaults, index 1 means exposure time 20, gain 0, one
        // scan and brightness 240.
        std::int32_t hdr_exposure_times = 0;
        std::int32_t hdr_exposure_time_content[3] = {11, 20, 50};
        float hdr_gain_content[3] = {0.0f, 0.0f, 0.0f};
        std::int32_t hdr_scan_times_content[3] = {1, 1, 1};
        std::int32_t hdr_projector_brightness_content[3] = {240, 240, 240};
        std::uint32_t calc_normal_radius = 5;
        float gamma_2d = 1.0f;
        float gamma_3d = 1.0f;
        bool use_projector_capturing_2d_image = true;
        SmoothnessLevel smoothness = SmoothnessLevel_Off;
        double downsample_distance = 0.0;
        CaptureMode capture_mode = CaptureMode_Normal;
        double confidence_threshold = 0.0;
        ROI roi;
        double truncate_z_min = -9999.0;
        double truncate_z_max = 9999.0;
        std::int32_t bilateral_filter_kernal_size = 0;
        double bilateral_filter_depth_sigma = 0.0;
        double bilateral_filter_space_sigma = 0.0;
        std::int32_t scan_times = 1;
        bool use_auto_bilateral_filter = true;
        std::int32_t reflection_filter_threshold = 0;
        double smooth_sigma = 1.75;
        bool enable_2d_in_capture = true;
    };

    // A transformation applied to every captured point, relative to the chosen frame.
    struct CustomTransformOptions {
        // The numbers are part of the interface and differ from those of X2: 2 is the board here
        // but the right camera there, so a raw value must not be carried from one class to the
        // other.
        enum CoordinateSelect : std::uint32_t {
            CoordinateSelect_Disabled = 0,
            CoordinateSelect_Camera = 1,
            CoordinateSelect_CaliBoard = 2,
        };
        CoordinateSelect coordinate_select = CoordinateSelect_Disabled;
        // Starts as the identity, with ones at indices 0, 5, 10 and 15, which leaves points where
        // they are.
        double transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // 4x4, row-major
    };

    static X1 Create(const Device& device, CameraID camid);
    // The non-const reference lets the call change the caller's own handle, and means a temporary
    // cannot be passed.
    static void Destroy(X1& camera);
    bool Open();
    bool IsOpen();
    void Close();
    bool IsValid();
    bool IsPhysicallyConnected();
    bool Capture(const CaptureOptions& opts);
    // An overload, because common compilers reject CaptureOptions() as a default argument here:
    // the nested structure's member initializers are not usable until X1 is complete.
    bool Capture();
    bool Capture2D(const CaptureOptions& opts);
    bool Capture2D();
    bool SetBandwidth(float fraction);
    bool SetCustomTransformation(const CustomTransformOptions& opts);
    bool GetCustomTransformation(CustomTransformOptions& opts);
    bool GetCameraResolution(Size& size);
    bool GetProjectorTemperature(float& celsius);
    Image GetImage();
    bool GetExposureTimeRange(int* min, int* max);
    bool GetGainRange(float* min, float* max);
    bool GetGammaRange(float* min, float* max);
    bool GetCameraTemperature(CameraTempSelector selector, float& celsius);
    DepthMap GetDepthMap();
    PointMap GetPointMap();
    ConfidenceMap GetConfidenceMap();
    bool SaveEncodedImagesData(const char* path);
    bool SetBalanceRatio(BalanceSelector selector, float ratio);
    bool GetBalanceRatio(BalanceSelector selector, float* ratio);
    bool GetBalanceRange(BalanceSelector selector, float* min, float* max);
    bool AutoWhiteBalance(int iterations, const CaptureOptions& opts, const ROI& roi);
    // The caller provides room for 16 floats; the pointer carries no length, so a shorter buffer
    // cannot be detected.
    bool GetExtrinsicMatrix(float* matrix16);
    // Needs room for 9 and 5 floats, the same counts the Python bindings check when they pass a
    // calibration in.
    bool GetIntrinsicParameters(float* matrix9, float* distortion5);
    bool SaveCaptureOptionParameters(const CaptureOptions& opts);
    bool LoadCaptureOptionParameters(CaptureOptions& opts);
    // The result comes back through `opts`, which is not const, so keep a copy if the previous
    // settings are still needed.
    bool GetAutoCaptureSetting(CaptureOptions& opts, const ROI& roi);
    bool GetAutoHdrCaptureSetting(CaptureOptions& opts, const ROI& roi);
    bool GetAutoNoiseRemovalSetting(CaptureOptions& opts);
    // Takes only a path, so no options come back to the caller from this call, unlike
    // LoadCaptureOptionParameters, which has an output structure.
    bool LoadSettingFromFile(const char* path);
    bool SaveSettingToFile(const char* path);
    bool CheckRoi(ROI roi);
    // The region is passed by value, so the caller's own stays as it was and the adjusted one is
    // the return value.
    ROI AutoAdjustRoi(ROI roi);
    bool GetRoiRange(ROIRange& range);
    bool OpenProtectiveCover();
    bool CloseProtectiveCover();
    bool ResetProtectiveCover();
    bool OpenProtectiveCoverAsync();
    bool CloseProtectiveCoverAsync();
    bool GetProtectiveCoverStatus(ProtectiveCoverStatus& status);
};
// Eight bytes aligned to 4 leave no room for a data member or a virtual function in this class: a
// virtual table pointer alone would raise the alignment on a 64-bit platform.
static_assert(sizeof(X1) == 8 && alignof(X1) == 4, "X1 layout");

using X1Options = X1::CaptureOptions;
// The last field is a bool at 232, followed by seven bytes of tail padding. A bool added at 233
// would leave the size at 240, so a new field needs its own offset entry below as well.
static_assert(sizeof(X1Options) == 240 && alignof(X1Options) == 8, "X1 capture options layout");
// Gaps in these offsets are alignment padding: the bool at 8 ends at 9, and the double after it
// moves up to 16.
static_assert(offsetof(X1Options, calc_normal) == 0 && offsetof(X1Options, transform_to_camera) == 1 &&
                  offsetof(X1Options, filter_range) == 4 && offsetof(X1Options, use_auto_noise_removal) == 8 &&
                  offsetof(X1Options, noise_removal_distance) == 16 &&
                  offsetof(X1Options, noise_removal_point_number) == 24 &&
                  offsetof(X1Options, light_contrast_threshold) == 28 &&
                  offsetof(X1Options, phase_filter_range) == 32 && offsetof(X1Options, exposure_time_2d) == 36 &&
                  offsetof(X1Options, exposure_time_3d) == 40 && offsetof(X1Options, projector_brightness) == 44 &&
                  offsetof(X1Options, gain_2d) == 48 && offsetof(X1Options, gain_3d) == 52 &&
                  offsetof(X1Options, hdr_exposure_times) == 56 &&
                  offsetof(X1Options, hdr_exposure_time_content) == 60 &&
                  offsetof(X1Options, hdr_gain_content) == 72 && offsetof(X1Options, hdr_scan_times_content) == 84 &&
                  offsetof(X1Options, hdr_projector_brightness_content) == 96 &&
                  offsetof(X1Options, calc_normal_radius) == 108 && offsetof(X1Options, gamma_2d) == 112 &&
                  offsetof(X1Options, gamma_3d) == 116 &&
                  offsetof(X1Options, use_projector_capturing_2d_image) == 120 &&
                  offsetof(X1Options, smoothness) == 124 && offsetof(X1Options, downsample_distance) == 128 &&
                  offsetof(X1Options, capture_mode) == 136 && offsetof(X1Options, confidence_threshold) == 144 &&
                  offsetof(X1Options, roi) == 152 && offsetof(X1Options, truncate_z_min) == 168 &&
                  offsetof(X1Options, truncate_z_max) == 176 &&
                  offsetof(X1Options, bilateral_filter_kernal_size) == 184 &&
                  offsetof(X1Options, bilateral_filter_depth_sigma) == 192 &&
                  offsetof(X1Options, bilateral_filter_space_sigma) == 200 && offsetof(X1Options, scan_times) == 208 &&
                  offsetof(X1Options, use_auto_bilateral_filter) == 212 &&
                  offsetof(X1Options, reflection_filter_threshold) == 216 &&
                  offsetof(X1Options, smooth_sigma) == 224 && offsetof(X1Options, enable_2d_in_capture) == 232,
              "X1 capture options layout");

using X1Transform = X1::CustomTransformOptions;
// 4 bytes of selector, 4 of padding to align the doubles, and 16 x 8 = 128 bytes of matrix make
// 136.
static_assert(sizeof(X1Transform) == 136 && alignof(X1Transform) == 8, "X1 transform layout");
static_assert(offsetof(X1Transform, coordinate_select) == 0 && offsetof(X1Transform, transform) == 8,
              "X1 transform layout");
// Converting -1 to an unsigned 32-bit type gives 4294967295, which is above 0; with a signed type
// the comparison would be false and the build would stop.
static_assert(sizeof(X1Transform::CoordinateSelect) == 4 && X1Transform::CoordinateSelect(-1) > 0,
              "X1 transform coordinate is 32-bit unsigned");

}  // namespace Zemb
