// Library version, last error, system lifecycle, device discovery and devices.
#pragma once

#include "zemb/records.h"

namespace Zemb {

ZEMB_API const char* GetVersion();
// The last error of the calling thread: 0 after success, a negative code (zemb/error_codes.h) after a
// failure, with a message naming the operation and the cause.
ZEMB_API int GetLastError();
ZEMB_API const char* GetLastErrorMessage();

// Identity and capabilities of one device, filled in by Device::GetDeviceInfo.
struct DeviceInfo {
    char name[32];
    char sn[32];
    char factroydate[32];
    char port[32];
    PortType type;
    CameraID cameraid;
    std::int32_t boardmodel;
    bool support_x2;
    unsigned char reserved_141[3];
    ProjectorColor support_color;  // bit mask of ProjectorColor values
    std::int32_t workingdist_near_mm;
    std::int32_t workingdist_far_mm;
    char firmware_version[32];
    unsigned char reserved_188[96];
    CaptureMode support_capture_mode;  // bit mask of CaptureMode values
    bool support_x1;
    bool support_protective_cover;
    bool support_extra;
    unsigned char reserved_291[1];
};
static_assert(sizeof(DeviceInfo) == 292 && alignof(DeviceInfo) == 4, "DeviceInfo layout");
static_assert(offsetof(DeviceInfo, name) == 0 && offsetof(DeviceInfo, sn) == 32 &&
                  offsetof(DeviceInfo, factroydate) == 64 && offsetof(DeviceInfo, port) == 96 &&
                  offsetof(DeviceInfo, type) == 128 && offsetof(DeviceInfo, cameraid) == 132 &&
                  offsetof(DeviceInfo, boardmodel) == 136 && offsetof(DeviceInfo, support_x2) == 140 &&
                  offsetof(DeviceInfo, support_color) == 144 && offsetof(DeviceInfo, workingdist_near_mm) == 148 &&
                  offsetof(DeviceInfo, workingdist_far_mm) == 152 && offsetof(DeviceInfo, firmware_version) == 156 &&
                  offsetof(DeviceInfo, support_capture_mode) == 284 && offsetof(DeviceInfo, support_x1) == 288 &&
                  offsetof(DeviceInfo, support_protective_cover) == 289 && offsetof(DeviceInfo, support_extra) == 290,
              "DeviceInfo layout");

class ZEMB_API Device : public HandleValue {
public:
    static void Destroy(Device device);
    bool IsValid() const;
    // Writes a readable summary of the device to standard output.
    void Print() const;
    bool GetDeviceInfo(DeviceInfo* info);
    bool IsFirmwareMatch();
    // Returns 0 on success, a negative error code otherwise. A static setting needs three dotted-decimal
    // IPv4 texts (address, netmask, gateway); DHCP ignores them.
    int SetNetworkConfig(NetworkDevice endpoint, NetworkType type, const char* address, const char* netmask,
                         const char* gateway);
    // Each text buffer must hold 16 bytes. `mtu` receives the endpoint's maximum transmission unit.
    // Returns 0 on success, a negative error code otherwise.
    int GetNetworkConfig(NetworkDevice endpoint, NetworkType* type, char* address, char* netmask, char* gateway,
                         int* mtu);
};
static_assert(sizeof(Device) == 8 && alignof(Device) == 4, "Device layout");

ZEMB_API bool SystemInit();
ZEMB_API bool SystemIsInited();
// Releases every resource the library holds (devices, cameras, images, maps).
ZEMB_API void SystemShutdown();
ZEMB_API Device SystemFindDevice(const char* serialNumber);
// Writes at most `capacity` handles to `devices`; `count` receives the number of devices found, which
// may exceed the capacity. Returns 0 on success, a negative error code otherwise.
ZEMB_API int SystemListDevices(Device* devices, unsigned long capacity, unsigned long* count,
                               SystemListDeviceType::Enum type);

}  // namespace Zemb
