"""Parameter names and one-line descriptions that the type stub PyZemb.pyi gives each callable.

The running module registers most parameters without names (they show as arg0, arg1 and are positional
only) and its callables carry no docstrings; the stub is where editors and readers get both. make_stub.py
applies this table to the stub pybind11-stubgen writes: each entry maps a callable ("Function",
"Class.method", "Class.__init__") to its overloads in registration order, each as (parameter names without
self, one line saying what it does). Kept by hand: a callable added to the module needs its entry here,
and the stub test fails while one is missing.
"""

TEXTS = {
    "GetVersion": [
        ((),
         "The camera library's version text."),
    ],
    "GetLastError": [
        ((),
         "Code of this thread's last library failure: 0 after success, a negative code otherwise."),
    ],
    "GetLastErrorMessage": [
        ((),
         "Message of this thread's last library failure, naming the operation and the cause (empty when none)."),
    ],
    "Size.__init__": [
        ((),
         "A 0 x 0 size."),
        (("width", "height"),
         "A size of width x height pixels."),
    ],
    "ROI.__init__": [
        ((),
         "An empty region at (0, 0)."),
        (("x", "y", "width", "height"),
         "A region of width x height pixels whose top left corner is column x, row y."),
    ],
    "ROIRange.__init__": [
        ((),
         "A region range with every step and limit 0."),
    ],
    "Device.Destroy": [
        (("device",),
         "Release the device's library resources; the handle then names nothing."),
    ],
    "Device.IsValid": [
        ((),
         "Whether the handle names a live device."),
    ],
    "Device.Print": [
        ((),
         "Have the library print the device's identity to standard output."),
    ],
    "Device.GetDeviceInfo": [
        ((),
         "The device's identity and abilities: (ok, DeviceInfo); ok is False on failure (see GetLastError)."),
    ],
    "Device.IsFirmwareMatch": [
        ((),
         "Whether the device's firmware is the one this library expects."),
    ],
    "Device.SetNetworkConfig": [
        (("endpoint", "type", "address", "netmask", "gateway"),
         "Set an endpoint's network: DHCP or static IPv4 address, netmask and gateway as dotted text; False on "
         "failure (see GetLastError)."),
    ],
    "Device.GetNetworkConfig": [
        (("endpoint",),
         "An endpoint's network: (NetworkType, address, netmask, gateway as dotted bytes, MTU in bytes); empty texts"
         " and 0 where the library wrote nothing."),
    ],
    "SystemListDeviceTypeToString": [
        (("type",),
         "The name of a device listing kind."),
    ],
    "SystemListDevices": [
        (("type",),
         "The connected devices of one kind: (0 or a negative error code, list of Device, one per device found)."),
    ],
    "ImageTypeToString": [
        (("type",),
         "The name of an image type."),
    ],
    "ImageTypeGetPixelSize": [
        (("type",),
         "Bytes per pixel of an image type."),
    ],
    "ImageCreate": [
        (("type", "size"),
         "A new image of that type and size whose pixels the library owns; release it with ImageDestroy."),
    ],
    "ImageDestroy": [
        (("img", "no_reuse"),
         "Destroy the image"),
    ],
    "Image.__init__": [
        ((),
         "A handle naming no image."),
    ],
    "Image.CreateFromFile": [
        (("filename",),
         "A new image read from a PNG file; invalid on failure (see GetLastError)."),
    ],
    "Image.Destroy": [
        (("img",),
         "Release the image; BufferError while a view of it lives."),
    ],
    "Image.IsValid": [
        ((),
         "Whether the handle names a live image."),
    ],
    "Image.GetSize": [
        ((),
         "Width and height in pixels."),
    ],
    "Image.SaveImage": [
        (("filename",),
         "Write the image as PNG; False on failure (see GetLastError)."),
    ],
    "Image.GetType": [
        ((),
         "The pixel type."),
    ],
    "Image.Clone": [
        ((),
         "A new image with a copy of the pixels, owned by the caller."),
    ],
    "DepthMap.__init__": [
        ((),
         "A handle naming no map."),
    ],
    "DepthMap.IsValid": [
        ((),
         "Whether the handle names a live map."),
    ],
    "DepthMap.GetSize": [
        ((),
         "Width and height in pixels."),
    ],
    "DepthMap.SaveDepthMap": [
        (("filename", "scaled"),
         "Write the depth as a 16-bit PNG in whole mm, or scaled: the measured range stretched over 1..65535 (0 = no"
         " point); False on failure (see GetLastError)."),
    ],
    "ConfidenceMap.__init__": [
        ((),
         "A handle naming no map."),
    ],
    "ConfidenceMap.IsValid": [
        ((),
         "Whether the handle names a live map."),
    ],
    "ConfidenceMap.GetSize": [
        ((),
         "Width and height in pixels."),
    ],
    "CorrespondMap.__init__": [
        ((),
         "A handle naming no map."),
    ],
    "CorrespondMap.IsValid": [
        ((),
         "Whether the handle names a live map."),
    ],
    "CorrespondMap.GetSize": [
        ((),
         "Width and height in pixels."),
    ],
    "PointMapTypeToString": [
        (("type",),
         "The name of a point map type."),
    ],
    "PointMapCreate": [
        (("type", "size"),
         "A new point map of that type and size whose points the library owns; release it with PointMapDestroy."),
    ],
    "PointMapDestroy": [
        (("pointmap",),
         "Release the point map; BufferError while a view of it lives."),
    ],
    "PointMap.__init__": [
        ((),
         "A handle naming no point map."),
    ],
    "PointMap.CreateFromFile": [
        (("filename", "size", "unit"),
         "A new point map of that size read from a PLY or PCD file whose coordinates are in unit; invalid on failure"
         " (see GetLastError)."),
    ],
    "PointMap.Destroy": [
        (("pointmap",),
         "Release the point map; BufferError while a view of it lives."),
    ],
    "PointMap.IsValid": [
        ((),
         "Whether the handle names a live point map."),
    ],
    "PointMap.GetSize": [
        ((),
         "Width and height in pixels."),
    ],
    "PointMap.Clone": [
        ((),
         "A new point map with a copy of the points, owned by the caller."),
    ],
    "PointMap.GetNormalDataPtr": [
        ((),
         "The normals of the points (unit vectors, camera frame), if computed."),
    ],
    "PointMap.Save": [
        (("filename", "unit", "isBinary"),
         "Write the points as PLY (binary or ascii) or PCD, by the extension, in unit; False on failure (see "
         "GetLastError)."),
    ],
    "PointMap.SaveWithImage": [
        (("filename", "image", "unit", "isBinary"),
         "Write the points with the image's colours as PLY (binary or ascii) or PCD, by the extension, in unit; "
         "False on failure (see GetLastError)."),
    ],
    "NormalData.__init__": [
        ((),
         "Normals of no point map."),
    ],
    "NormalData.IsValid": [
        ((),
         "Whether the point map had normals to show."),
    ],
    "NormalData.GetSize": [
        ((),
         "Width and height in pixels."),
    ],
    "SystemInit": [
        ((),
         "Initialize system."),
    ],
    "SystemIsInited": [
        ((),
         "System Is Inited?"),
    ],
    "SystemShutdown": [
        ((),
         "Shut down the system."),
    ],
    "SystemFindDevice": [
        (("serialNumber",),
         "Find the device with serial number."),
    ],
    "X1_CaptureOptions.__init__": [
        ((),
         "Capture options at the library's defaults."),
    ],
    "X1_CaptureOptions.GetHDRExposureTimeContent": [
        (("index",),
         "The exposure time of HDR exposure index (0 to 2), or -1 for another index."),
    ],
    "X1_CaptureOptions.SetHDRExposureTimeContent": [
        (("index", "value"),
         "Set the exposure time of HDR exposure index (0 to 2) to value (3 to 100); False, and nothing changed, when"
         " either is out of range."),
    ],
    "X1_CaptureOptions.GetHDRGainContent": [
        (("index",),
         "The gain (dB) of HDR exposure index (0 to 2), or -1 for another index."),
    ],
    "X1_CaptureOptions.SetHDRGainContent": [
        (("index", "value"),
         "Set the gain (dB) of HDR exposure index (0 to 2) to value (0 to 20); False, and nothing changed, when "
         "either is out of range."),
    ],
    "X1_CaptureOptions.GetHDRScanTimesContent": [
        (("index",),
         "The scan count of HDR exposure index (0 to 2), or -1 for another index."),
    ],
    "X1_CaptureOptions.SetHDRScanTimesContent": [
        (("index", "value"),
         "Set the scan count of HDR exposure index (0 to 2) to value (2 to 4); False, and nothing changed, when "
         "either is out of range."),
    ],
    "X1_CaptureOptions.GetHDRProjectorBrightnessContent": [
        (("index",),
         "The projector brightness of HDR exposure index (0 to 2), or -1 for another index."),
    ],
    "X1_CaptureOptions.SetHDRProjectorBrightnessContent": [
        (("index", "value"),
         "Set the projector brightness of HDR exposure index (0 to 2) to value (1 to 240); False, and nothing "
         "changed, when either is out of range."),
    ],
    "X1_CustomTransformOptions.__init__": [
        ((),
         "Transform options at the library's defaults."),
    ],
    "X1_CustomTransformOptions.SetTransform": [
        (("matrix",),
         "Set the 4 x 4 rigid transform (16 values, row by row, translation in mm); ValueError for another count."),
    ],
    "X1.__init__": [
        ((),
         "A handle naming no camera."),
    ],
    "X1.Create": [
        (("device", "camid"),
         "A camera of the device, camid picking which; not valid on failure (see GetLastError)."),
    ],
    "X1.Destroy": [
        (("camera",),
         "Release the camera and its frame; BufferError while a view of its images or maps lives."),
    ],
    "X1.Open": [
        ((),
         "Connect to the device and allocate the frame; False on failure (see GetLastError)."),
    ],
    "X1.IsOpen": [
        ((),
         "Whether the camera is open."),
    ],
    "X1.Close": [
        ((),
         "Disconnect from the device; the frame stays until Destroy."),
    ],
    "X1.IsValid": [
        ((),
         "Whether the handle names a live camera."),
    ],
    "X1.IsPhysicallyConnected": [
        ((),
         "Whether the device still answers on its link."),
    ],
    "X1.Capture": [
        (("opts",),
         "Capture the frame with these options; False on failure (see GetLastError)."),
        ((),
         "Capture the frame with the camera's current options; False on failure (see GetLastError)."),
    ],
    "X1.Capture2D": [
        (("opts",),
         "Capture the 2-D image only, with these options; False on failure (see GetLastError)."),
        ((),
         "Capture the 2-D image only, with the current options; False on failure (see GetLastError)."),
    ],
    "X1.SetBandwidth": [
        (("fraction",),
         "Let the camera use fraction (above 0, at most 1) of its GigE link; False on failure (USB: not supported)."),
    ],
    "X1.SetCustomTransformation": [
        (("opts",),
         "Use this custom transformation for the points of later captures; False on failure."),
    ],
    "X1.GetCustomTransformation": [
        ((),
         "The custom transformation in use: (ok, options)."),
    ],
    "X1.GetCameraResolution": [
        ((),
         "The sensor's size in pixels: (ok, Size)."),
    ],
    "X1.GetProjectorTemperature": [
        ((),
         "The projector's temperature: (ok, degrees Celsius)."),
    ],
    "X1.GetImage": [
        ((),
         "The frame's 2-D image."),
    ],
    "X1.GetExposureTimeRange": [
        ((),
         "The exposure times the camera accepts: (ok, lowest, highest)."),
    ],
    "X1.GetGainRange": [
        ((),
         "The gains the camera accepts: (ok, lowest, highest) in dB."),
    ],
    "X1.GetGammaRange": [
        ((),
         "The gammas the camera accepts: (ok, lowest, highest)."),
    ],
    "X1.GetCameraTemperature": [
        (("selector",),
         "The temperature of the chosen part of the camera: (ok, degrees Celsius)."),
    ],
    "X1.GetDepthMap": [
        ((),
         "The frame's depth map (mm along the optical axis, 0 where nothing is measured)."),
    ],
    "X1.GetPointMap": [
        ((),
         "The frame's point map (x, y, z in mm, NaN where nothing is measured)."),
    ],
    "X1.GetConfidenceMap": [
        ((),
         "The frame's confidence map (0 to 1 per pixel)."),
    ],
    "X1.SaveEncodedImagesData": [
        (("filename",),
         "Write the pattern pictures the last capture decoded to a file; False on failure (see GetLastError)."),
    ],
    "X1.SetBalanceRatio": [
        (("selector", "ratio"),
         "Set the gain ratio of one colour channel; False on failure (see GetLastError)."),
    ],
    "X1.GetBalanceRatio": [
        (("selector",),
         "The gain ratio of one colour channel: (ok, ratio)."),
    ],
    "X1.GetBalanceRange": [
        (("selector",),
         "The gain ratios one colour channel accepts: (ok, lowest, highest)."),
    ],
    "X1.AutoWhiteBalance": [
        (("iterations", "opts", "roi"),
         "Adjust the colour balance over the region in iterations (1 to 10) rounds with these options; False on "
         "failure."),
    ],
    "X1.GetExtrinsicMatrix": [
        ((),
         "The camera's 4 x 4 extrinsic matrix: (ok, 16 values row by row, translation in mm)."),
    ],
    "X1.GetIntrinsicParameters": [
        ((),
         "The camera's calibration: (ok, 3 x 3 camera matrix row by row in pixels, distortion k1 k2 p1 p2 k3)."),
    ],
    "X1.SaveCaptureOptionParameters": [
        (("opts",),
         "Store these capture options where the library keeps them; False on failure."),
    ],
    "X1.LoadCaptureOptionParameters": [
        ((),
         "The capture options last stored with SaveCaptureOptionParameters: (ok, options)."),
    ],
    "X1.GetAutoCaptureSetting": [
        (("opts", "roi"),
         "Capture settings the library works out for the region, starting from opts: (ok, new options)."),
    ],
    "X1.GetAutoHdrCaptureSetting": [
        (("opts", "roi"),
         "HDR capture settings the library works out for the region, starting from opts: (ok, new options)."),
    ],
    "X1.GetAutoNoiseRemovalSetting": [
        (("opts",),
         "Noise-removal settings the library works out, starting from opts: (ok, new options)."),
    ],
    "X1.LoadSettingFromFile": [
        (("filename",),
         "Load the camera's settings from a JSON file; False, and nothing changed, on failure."),
    ],
    "X1.SaveSettingToFile": [
        (("filename",),
         "Save the camera's settings to a JSON file; False on failure."),
    ],
    "X1.CheckRoi": [
        (("roi",),
         "Whether the region fits the sensor and the camera's region steps."),
    ],
    "X1.AutoAdjustRoi": [
        (("roi",),
         "The nearest region that fits the sensor and the camera's region steps."),
    ],
    "X1.GetRoiRange": [
        ((),
         "The steps and limits of the regions the camera accepts: (ok, ROIRange)."),
    ],
    "X1.OpenProtectiveCover": [
        ((),
         "Open the protective cover and wait until it is open; False on failure."),
    ],
    "X1.CloseProtectiveCover": [
        ((),
         "Close the protective cover and wait until it is closed; False on failure."),
    ],
    "X1.ResetProtectiveCover": [
        ((),
         "Return the protective cover to its home position; False on failure."),
    ],
    "X1.OpenProtectiveCoverAsync": [
        ((),
         "Start opening the protective cover and return at once; False on failure."),
    ],
    "X1.CloseProtectiveCoverAsync": [
        ((),
         "Start closing the protective cover and return at once; False on failure."),
    ],
    "X1.GetProtectiveCoverStatus": [
        ((),
         "Where the protective cover is: (ok, ProtectiveCoverStatus)."),
    ],
    "X2_CaptureOptions.__init__": [
        ((),
         "Capture options at the library's defaults."),
    ],
    "X2_CaptureOptions.GetHDRExposureTimeContent": [
        (("index",),
         "The exposure time of HDR exposure index (0 to 2), or -1 for another index."),
    ],
    "X2_CaptureOptions.SetHDRExposureTimeContent": [
        (("index", "value"),
         "Set the exposure time of HDR exposure index (0 to 2) to value (3 to 100); False, and nothing changed, when"
         " either is out of range."),
    ],
    "X2_CaptureOptions.GetHDRGainContent": [
        (("index",),
         "The gain (dB) of HDR exposure index (0 to 2), or -1 for another index."),
    ],
    "X2_CaptureOptions.SetHDRGainContent": [
        (("index", "value"),
         "Set the gain (dB) of HDR exposure index (0 to 2) to value (0 to 20); False, and nothing changed, when "
         "either is out of range."),
    ],
    "X2_CaptureOptions.GetHDRProjectorBrightnessContent": [
        (("index",),
         "The projector brightness of HDR exposure index (0 to 2), or -1 for another index."),
    ],
    "X2_CaptureOptions.SetHDRProjectorBrightnessContent": [
        (("index", "value"),
         "Set the projector brightness of HDR exposure index (0 to 2) to value (1 to 240); False, and nothing "
         "changed, when either is out of range."),
    ],
    "X2_CaptureOptions.SetHDRScanTimesContent": [
        (("index", "value"),
         "Set the scan count of HDR exposure index (0 to 2) to value (1 to 8); False, and nothing changed, when "
         "either is out of range."),
    ],
    "X2_CaptureOptions.GetHDRScanTimesContent": [
        (("index",),
         "The scan count of HDR exposure index (0 to 2), or -1 for another index."),
    ],
    "X2_CustomTransformOptions.__init__": [
        ((),
         "Transform options at the library's defaults."),
    ],
    "X2_CustomTransformOptions.SetTransform": [
        (("matrix",),
         "Set the 4 x 4 rigid transform (16 values, row by row, translation in mm); ValueError for another count."),
    ],
    "X2.__init__": [
        ((),
         "A handle naming no camera."),
    ],
    "X2.Create": [
        (("device",),
         "The two-camera use of the device; not valid on failure (see GetLastError)."),
    ],
    "X2.Destroy": [
        (("camera",),
         "Release the camera and its frame; BufferError while a view of its images or maps lives."),
    ],
    "X2.Open": [
        ((),
         "Connect to the device and allocate the frame; False on failure (see GetLastError)."),
    ],
    "X2.IsOpen": [
        ((),
         "Whether the camera is open."),
    ],
    "X2.Close": [
        ((),
         "Disconnect from the device; the frame stays until Destroy."),
    ],
    "X2.IsValid": [
        ((),
         "Whether the handle names a live camera."),
    ],
    "X2.IsPhysicallyConnected": [
        ((),
         "Whether the device still answers on its link."),
    ],
    "X2.Capture": [
        (("opts",),
         "Capture the frame with these options; False on failure (see GetLastError)."),
        ((),
         "Capture the frame with the camera's current options; False on failure (see GetLastError)."),
    ],
    "X2.StartFixedLineScan": [
        (("opts",),
         "Start a line scan with these options; False on failure (see GetLastError)."),
        ((),
         "Start a line scan with the current options; False on failure (see GetLastError)."),
    ],
    "X2.GetFixedLineScanPointMap": [
        ((),
         "A new point map (mm) of the line scan so far, owned by the caller; not valid on failure."),
        (("map",),
         "Put a new point map (mm) of the line scan so far into map; False on failure."),
    ],
    "X2.StopFixedLineScan": [
        ((),
         "Stop the line scan; False on failure (see GetLastError)."),
    ],
    "X2.Capture2D": [
        (("cid", "opts"),
         "Capture the 2-D image of camera cid only, with these options; False on failure (see GetLastError)."),
        (("cid",),
         "Capture the 2-D image of camera cid only, with the current options; False on failure."),
    ],
    "X2.SetBandwidth": [
        (("fraction",),
         "Let the camera use fraction (above 0, at most 1) of its GigE link; False on failure (USB: not supported)."),
    ],
    "X2.SetCustomTransformation": [
        (("opts",),
         "Use this custom transformation for the points of later captures; False on failure."),
    ],
    "X2.GetCustomTransformation": [
        ((),
         "The custom transformation in use: (ok, options)."),
    ],
    "X2.GetCameraResolution": [
        ((),
         "The sensor's size in pixels: (ok, Size)."),
    ],
    "X2.GetProjectorTemperature": [
        ((),
         "The projector's temperature: (ok, degrees Celsius)."),
    ],
    "X2.GetImage": [
        (("cid",),
         "The frame's 2-D image of camera cid."),
    ],
    "X2.GetPointMap": [
        ((),
         "The frame's point map (x, y, z in mm, NaN where nothing is measured)."),
    ],
    "X2.GetConfidenceMap": [
        ((),
         "The frame's confidence map (0 to 1 per pixel)."),
    ],
    "X2.GetCorrespondMap": [
        ((),
         "The frame's correspondence map: per pixel of the reference camera, the partner camera's sub-pixel (x, y)."),
    ],
    "X2.SaveEncodedImagesData": [
        (("filename",),
         "Write the pattern pictures the last capture decoded to a file; False on failure (see GetLastError)."),
    ],
    "X2.GetDepthMap": [
        ((),
         "The frame's depth map (mm along the optical axis, 0 where nothing is measured)."),
    ],
    "X2.AutoWhiteBalance": [
        (("iterations", "opts", "roi"),
         "Adjust the colour balance over the region in iterations (1 to 10) rounds with these options; False on "
         "failure."),
    ],
    "X2.GetExtrinsicMatrix": [
        (("cid",),
         "Camera cid's 4 x 4 extrinsic matrix: (ok, 16 values row by row, translation in mm)."),
    ],
    "X2.GetIntrinsicParameters": [
        (("cid",),
         "Camera cid's calibration: (ok, 3 x 3 camera matrix row by row in pixels, distortion k1 k2 p1 p2 k3)."),
    ],
    "X2.GetExposureTimeRange": [
        ((),
         "The exposure times the camera accepts: (ok, lowest, highest)."),
    ],
    "X2.GetGainRange": [
        ((),
         "The gains the camera accepts: (ok, lowest, highest) in dB."),
    ],
    "X2.GetGammaRange": [
        ((),
         "The gammas the camera accepts: (ok, lowest, highest)."),
    ],
    "X2.GetCameraTemperature": [
        (("cid", "selector"),
         "The temperature of the chosen part of camera cid: (ok, degrees Celsius)."),
    ],
    "X2.SaveCaptureOptionParameters": [
        (("opts",),
         "Store these capture options where the library keeps them; False on failure."),
    ],
    "X2.LoadCaptureOptionParameters": [
        ((),
         "The capture options last stored with SaveCaptureOptionParameters: (ok, options)."),
    ],
    "X2.GetAutoCaptureSetting": [
        (("opts", "roi"),
         "Capture settings the library works out for the region, starting from opts: (ok, new options)."),
    ],
    "X2.GetAutoHdrCaptureSetting": [
        (("opts", "roi"),
         "HDR capture settings the library works out for the region, starting from opts: (ok, new options)."),
    ],
    "X2.GetAutoNoiseRemovalSetting": [
        (("opts",),
         "Noise-removal settings the library works out, starting from opts: (ok, new options)."),
    ],
    "X2.LoadSettingFromFile": [
        (("filename",),
         "Load the camera's settings from a JSON file; False, and nothing changed, on failure."),
    ],
    "X2.SaveSettingToFile": [
        (("filename",),
         "Save the camera's settings to a JSON file; False on failure."),
    ],
    "X2.CheckRoi": [
        (("roi",),
         "Whether the region fits the sensor and the camera's region steps."),
    ],
    "X2.AutoAdjustRoi": [
        (("roi",),
         "The nearest region that fits the sensor and the camera's region steps."),
    ],
    "X2.GetRoiRange": [
        ((),
         "The steps and limits of the regions the camera accepts: (ok, ROIRange)."),
    ],
    "X2.OpenProtectiveCover": [
        ((),
         "Open the protective cover and wait until it is open; False on failure."),
    ],
    "X2.CloseProtectiveCover": [
        ((),
         "Close the protective cover and wait until it is closed; False on failure."),
    ],
    "X2.ResetProtectiveCover": [
        ((),
         "Return the protective cover to its home position; False on failure."),
    ],
    "X2.OpenProtectiveCoverAsync": [
        ((),
         "Start opening the protective cover and return at once; False on failure."),
    ],
    "X2.CloseProtectiveCoverAsync": [
        ((),
         "Start closing the protective cover and return at once; False on failure."),
    ],
    "X2.GetProtectiveCoverStatus": [
        ((),
         "Where the protective cover is: (ok, ProtectiveCoverStatus)."),
    ],
    "Compensator_FixedMarkers.__init__": [
        ((),
         "A compensator with no reference yet."),
    ],
    "Compensator_FixedMarkers.Initialize": [
        (("map", "image", "min_markers"),
         "Take the fixed markers seen in image and map as the reference; the number found, or a negative error code "
         "with fewer than min_markers."),
    ],
    "Compensator_FixedMarkers.Update": [
        (("map", "image"),
         "Fit this capture's motion against the reference: (ok, RMS residual in mm); ok is False before Initialize "
         "or with too few markers."),
    ],
    "Compensator_FixedMarkers.Apply": [
        (("map",),
         "Move the map's points (and normals) by the last fitted motion, in place: (ok, the map); ok is False before"
         " a successful Update."),
    ],
    "GetExternalCameraExtrinsicMatrix": [
        (("image1", "map1", "ext1", "image2", "map2", "ext2", "image3", "map3", "ext3", "width", "height",
          "intrinsics9", "distortion5"),
         "Register an external camera from three views of the marker board (our image and point map, its height x "
         "width Mono8 picture): (ok, 16 values of the row-major transform from our frame into its, reprojection RMS "
         "in pixels); ValueError for arrays of the wrong shape or count."),
    ],
    "GetExternalCameraPointMap": [
        (("map", "width", "height", "intrinsics9", "distortion5", "extrinsics16"),
         "A new point map of width x height: the map's points seen by the external camera (mm, its frame); "
         "ValueError for lists of the wrong count."),
    ],
    "CodedCircleMarkerType.__init__": [
        ((),
         "The default marker family: 12 code bits, rings at 2 and 3 times the dot's radius."),
    ],
    "CodedCircleMarker.__init__": [
        ((),
         "A marker at pixel (0, 0) with code 0."),
    ],
    "DetectCodedCircleMarker": [
        (("image", "type"),
         "The coded markers of that family in the image: sub-pixel centres (pixels) and codes."),
        (("pixels", "type"),
         "The coded markers in a height x width (x 1 or 3) uint8 array; ValueError for another shape."),
    ],
    "GetTwoCameraTransformByCodedCircleMarker": [
        (("map1", "image1", "map2", "image2", "type"),
         "The rigid motion from the second camera's frame into the first's from the markers both see: (0 or a "
         "negative error code, 3 x 3 rotation, translation in mm)."),
    ],
    "TransformPointCloud": [
        (("rotation", "translation", "map"),
         "Move every valid point of the map in place by a 3 x 3 rotation and a translation in mm; ValueError for "
         "another count."),
    ],
    "TestAccuracy": [
        (("image", "map", "a", "b", "spacing_mm"),
         "Measure the grid of a columns x b rows circles at spacing_mm: (0 or a negative error code, 2-D centres in "
         "pixels, 3-D centres in mm, RMS spacing error in mm, flatness RMS in mm)."),
        (("image", "map", "intrinsics9", "distortion5", "a", "b", "spacing_mm"),
         "As above, with the outlines' rays from the camera matrix (9 values) and distortion (k1 k2 p1 p2 k3); "
         "ValueError for another count."),
    ],
}
