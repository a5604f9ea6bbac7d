// A device used as two cameras (left and right) with its projector.
#pragma once

#include "zemb/point_map.h"
#include "zemb/system.h"

namespace Zemb {

// Declares one handle that stands for a device's left and right cameras together, with its capture
// settings and point transformation. Since the handle covers both cameras, calls about a single
// one, such as GetImage, take a CameraID, while GetPointMap and the other map getters take none.
// There are two routes to points: Capture followed by the map getters, or a fixed line scan that
// is started, read and stopped by its own calls. Each route starts from the same options
// structure, whose binary layout is fixed by the assertions after the class.
class ZEMB_API X2 : public HandleValue {
public:
    // Settings of one capture. The HDR lists hold one entry per HDR exposure.
    struct CaptureOptions {
        // Holds a camera identifier where the X1 field of the same name is a bool, so the two
        // options structures cannot be copied field by field without converting it.
        CameraID transform_to_camera = CameraID_Left;
        std::int32_t projector_brightness = 240;
        bool calc_normal = false;
        std::uint32_t calc_normal_radius = 5;
        std::int32_t light_contrast_threshold = 3;
        std::int32_t edge_noise_reduction_threshold = 2;
        std::int32_t exposure_time_2d = 11;
        std::int32_t exposure_time_3d = 11;
        float gain_2d = 0.0f;
        float gain_3d = 0.0f;
        // Counts the entries used in lists of three slots, so it must not exceed 3. Entry i of
        // each list describes the same exposure; the scan counts belong to this set too, although
        // they are declared further down, at offset 148.
        std::int32_t hdr_exposure_times = 0;
        std::int32_t hdr_exposure_time_content[3] = {11, 20, 50};
        float hdr_gain_content[3] = {0.0f, 0.0f, 0.0f};
        std::int32_t hdr_projector_brightness_content[3] = {240, 240, 240};
        float gamma_2d = 1.0f;
        float gamma_3d = 1.0f;
        ProjectorColor projector_color = ProjectorColor_Blue;
        bool use_projector_capturing_2d_image = true;
        SmoothnessLevel smoothness = SmoothnessLevel_Off;
        bool use_auto_noise_removal = true;
        double noise_removal_distance = 0.0;
        std::int32_t noise_removal_point_number = 40;
        double downsample_distance = 0.0;
        CaptureMode capture_mode = CaptureMode_Normal;
        double confidence_threshold = 0.0;
        std::int32_t scan_times = 1;
        std::int32_t hdr_scan_times_content[3] = {1, 1, 1};
        std::int32_t bilateral_filter_kernal_size = 0;
        double bilateral_filter_depth_sigma = 0.0;
        double bilateral_filter_space_sigma = 0.0;
        // The two time fields use different units: 1000 here is one second, while the 300 below is
        // in microseconds, or 0.3 ms.
        std::int32_t line_scanner_scan_time_ms = 1000;
        std::int32_t line_scanner_exposure_time_us = 300;
        std::int32_t line_scanner_min_distance = 0;
        std::int32_t line_scanner_max_distance = 0;
        bool correspond2d = false;
        // The default of 32768 is one more than a signed 16-bit integer can hold, so the type must
        // stay unsigned. Two-byte alignment puts it at 202, after the bool at 200 and one byte of
        // padding.
        std::uint16_t line_scanner_laser_position = 32768;
        bool use_auto_bilateral_filter = true;
        std::int32_t reflection_filter_threshold = 0;
        double smooth_sigma = 1.75;
        ROI roi;
        bool enable_2d_in_capture = true;
        bool pointcloud_completion = false;
        // Starts at 244, because the two bools before it end at 242 and an int32 needs a multiple
        // of 4.
        std::int32_t line_scanner_brightness_threshold = 5;
    };

    // A transformation applied to every captured point, relative to the chosen frame.
    struct CustomTransformOptions {
        // CameraExtra comes after CaliBoard, so the values are not grouped by kind and a range
        // test such as "at most 2" does not cover every camera. CaliBoard is 3 here and 2 in X1.
        enum CoordinateSelect : std::uint32_t {
            CoordinateSelect_Disabled = 0,
            CoordinateSelect_CameraLeft = 1,
            CoordinateSelect_CameraRight = 2,
            CoordinateSelect_CaliBoard = 3,
            CoordinateSelect_CameraExtra = 4,
        };
        CoordinateSelect coordinate_select = CoordinateSelect_Disabled;
        // The identity by default, so choosing a frame without filling in the matrix describes a
        // transformation that moves nothing.
        double transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // 4x4, row-major
    };

    // Takes no CameraID, unlike X1::Create, because the object covers both cameras.
    static X2 Create(const Device& device);
    // Needs a named, non-const handle, since the call may write to it.
    static void Destroy(X2& camera);
    bool Open();
    bool IsOpen();
    void Close();
    bool IsValid();
    bool IsPhysicallyConnected();
    bool Capture(const CaptureOptions& opts);
    bool Capture();
    bool StartFixedLineScan(const CaptureOptions& opts);
    // A separate overload, since common compilers do not accept the nested structure's defaults as
    // a default argument inside the class.
    bool StartFixedLineScan();
    PointMap GetFixedLineScanPointMap();
    // Works on a map handle the caller supplies and reports through the bool, whereas the overload
    // above returns a handle and has no separate status.
    bool GetFixedLineScanPointMap(PointMap& map);
    bool StopFixedLineScan();
    bool Capture2D(CameraID cid, const CaptureOptions& opts);
    bool Capture2D(CameraID cid);
    bool SetBandwidth(float fraction);
    bool SetCustomTransformation(const CustomTransformOptions& opts);
    bool GetCustomTransformation(CustomTransformOptions& opts);
    // With no CameraID argument, this can report just one size for the whole device.
    bool GetCameraResolution(Size& size);
    bool GetProjectorTemperature(float& celsius);
    Image GetImage(CameraID cid);
    PointMap GetPointMap();
    ConfidenceMap GetConfidenceMap();
    CorrespondMap GetCorrespondMap();
    bool SaveEncodedImagesData(const char* path);
    DepthMap GetDepthMap();
    bool AutoWhiteBalance(int iterations, const CaptureOptions& opts, const ROI& roi);
    // The buffer must hold 16 floats, as the pointer tells the callee nothing about its length.
    bool GetExtrinsicMatrix(CameraID cid, float* matrix16);
    // The two buffers must hold 9 and 5 floats, for the one camera named by `cid`.
    bool GetIntrinsicParameters(CameraID cid, float* matrix9, float* distortion5);
    bool GetExposureTimeRange(int* min, int* max);
    bool GetGainRange(float* min, float* max);
    bool GetGammaRange(float* min, float* max);
    bool GetCameraTemperature(CameraID cid, CameraTempSelector selector, float& celsius);
    bool SaveCaptureOptionParameters(const CaptureOptions& opts);
    bool LoadCaptureOptionParameters(CaptureOptions& opts);
    // Writes into the caller's options, so the same structure can then be passed to Capture.
    bool GetAutoCaptureSetting(CaptureOptions& opts, const ROI& roi);
    bool GetAutoHdrCaptureSetting(CaptureOptions& opts, const ROI& roi);
    bool GetAutoNoiseRemovalSetting(CaptureOptions& opts);
    bool LoadSettingFromFile(const char* path);
    bool SaveSettingToFile(const char* path);
    bool CheckRoi(ROI roi);
    // Use the returned region: the argument is a copy, so the caller's variable does not change.
    ROI AutoAdjustRoi(ROI roi);
    bool GetRoiRange(ROIRange& range);
    bool OpenProtectiveCover();
    bool CloseProtectiveCover();
    bool ResetProtectiveCover();
    bool OpenProtectiveCoverAsync();
    bool CloseProtectiveCoverAsync();
    bool GetProtectiveCoverStatus(ProtectiveCoverStatus& status);
};
// The class must add no data member to its base, or the handle would stop being 8 bytes.
static_assert(sizeof(X2) == 8 && alignof(X2) == 4, "X2 layout");

using X2Options = X2::CaptureOptions;
// The last int32 ends exactly at 248, so there is no tail padding and a field appended after it
// changes the size.
static_assert(sizeof(X2Options) == 248 && alignof(X2Options) == 8, "X2 capture options layout");
// Bytes 242 and 243 are padding, so a bool inserted after pointcloud_completion would move no
// other field and keep the size. These checks would still pass, so give such a field its own entry
// here.
static_assert(offsetof(X2Options, transform_to_camera) == 0 && offsetof(X2Options, projector_brightness) == 4 &&
                  offsetof(X2Options, calc_normal) == 8 && offsetof(X2Options, calc_normal_radius) == 12 &&
                  offsetof(X2Options, light_contrast_threshold) == 16 &&
                  offsetof(X2Options, edge_noise_reduction_threshold) == 20 &&
                  offsetof(X2Options, exposure_time_2d) == 24 && offsetof(X2Options, exposure_time_3d) == 28 &&
                  offsetof(X2Options, gain_2d) == 32 && offsetof(X2Options, gain_3d) == 36 &&
                  offsetof(X2Options, hdr_exposure_times) == 40 &&
                  offsetof(X2Options, hdr_exposure_time_content) == 44 && offsetof(X2Options, hdr_gain_content) == 56 &&
                  offsetof(X2Options, hdr_projector_brightness_content) == 68 && offsetof(X2Options, gamma_2d) == 80 &&
                  offsetof(X2Options, gamma_3d) == 84 && offsetof(X2Options, projector_color) == 88 &&
                  offsetof(X2Options, use_projector_capturing_2d_image) == 92 &&
                  offsetof(X2Options, smoothness) == 96 && offsetof(X2Options, use_auto_noise_removal) == 100 &&
                  offsetof(X2Options, noise_removal_distance) == 104 &&
                  offsetof(X2Options, noise_removal_point_number) == 112 &&
                  offsetof(X2Options, downsample_distance) == 120 && offsetof(X2Options, capture_mode) == 128 &&
                  offsetof(X2Options, confidence_threshold) == 136 && offsetof(X2Options, scan_times) == 144 &&
                  offsetof(X2Options, hdr_scan_times_content) == 148 &&
                  offsetof(X2Options, bilateral_filter_kernal_size) == 160 &&
                  offsetof(X2Options, bilateral_filter_depth_sigma) == 168 &&
                  offsetof(X2Options, bilateral_filter_space_sigma) == 176 &&
                  offsetof(X2Options, line_scanner_scan_time_ms) == 184 &&
                  offsetof(X2Options, line_scanner_exposure_time_us) == 188 &&
                  offsetof(X2Options, line_scanner_min_distance) == 192 &&
                  offsetof(X2Options, line_scanner_max_distance) == 196 && offsetof(X2Options, correspond2d) == 200 &&
                  offsetof(X2Options, line_scanner_laser_position) == 202 &&
                  offsetof(X2Options, use_auto_bilateral_filter) == 204 &&
                  offsetof(X2Options, reflection_filter_threshold) == 208 &&
                  offsetof(X2Options, smooth_sigma) == 216 && offsetof(X2Options, roi) == 224 &&
                  offsetof(X2Options, enable_2d_in_capture) == 240 &&
                  offsetof(X2Options, pointcloud_completion) == 241 &&
                  offsetof(X2Options, line_scanner_brightness_threshold) == 244,
              "X2 capture options layout");

using X2Transform = X2::CustomTransformOptions;
// The doubles need 8-byte alignment, so the matrix starts at 8 rather than 4 and ends at 8 + 128 =
// 136.
static_assert(sizeof(X2Transform) == 136 && alignof(X2Transform) == 8, "X2 transform layout");
static_assert(offsetof(X2Transform, coordinate_select) == 0 && offsetof(X2Transform, transform) == 8,
              "X2 transform layout");
// Guards the fixed underlying type: -1 becomes the largest 32-bit value only when the type is
// unsigned, and 4 bytes keep the selector within the space before the matrix.
static_assert(sizeof(X2Transform::CoordinateSelect) == 4 && X2Transform::CoordinateSelect(-1) > 0,
              "X2 transform coordinate is 32-bit unsigned");

}  // namespace Zemb
