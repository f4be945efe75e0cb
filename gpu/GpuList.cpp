#include "gpu/GpuList.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "gpu/AnsiText.h"
#include "gpu/PciBusIdText.h"

namespace {

// One of NvAPI's short strings, as the query fills it.
template <typename Query>
std::optional<std::wstring> ShortText(Query&& query) {
    char buffer[nvapi::NVAPI_SHORT_STRING_MAX] = {};
    if (query(buffer) != nvapi::NVAPI_OK) return std::nullopt;
    buffer[sizeof buffer - 1] = '\0';  // a driver that fills all 64 bytes must not run us off the end
    return AnsiToWide(buffer);
}

}  // namespace

GpuList::GpuList(nvapi::NvApi& api) : api_(api) {
    if (api_.Initialize() != nvapi::NVAPI_OK) return;
    nvapi::NvPhysicalGpuHandle found[nvapi::NVAPI_MAX_PHYSICAL_GPUS] = {};
    std::uint32_t count = 0;
    if (api_.EnumPhysicalGPUs(found, &count) == nvapi::NVAPI_OK) {
        // Never trust a count beyond the array NvAPI was given.
        count = std::min<std::uint32_t>(count, nvapi::NVAPI_MAX_PHYSICAL_GPUS);
        handles_.assign(found, found + count);
    }
    std::sort(handles_.begin(), handles_.end(), [](nvapi::NvPhysicalGpuHandle a, nvapi::NvPhysicalGpuHandle b) {
        return reinterpret_cast<std::uintptr_t>(a) < reinterpret_cast<std::uintptr_t>(b);
    });
    ready_ = 1;
}

bool GpuList::GetName(std::uint32_t index, std::wstring& name) const {
    if (!IsReady() || index >= Count()) return false;
    std::optional<std::wstring> read = ShortText([&](char* buffer) { return api_.GPU_GetFullName(handles_[index], buffer); });
    if (!read) return false;
    name = std::move(*read);
    return true;
}

std::wstring GpuList::BusId(std::uint32_t index) const {
    if (!IsReady() || index >= Count()) return {};
    std::uint32_t bus = 0, device = 0, domain = 0, function = 0;
    if (api_.GPU_GetBusId(handles_[index], &bus) != nvapi::NVAPI_OK ||
        api_.GPU_GetBusSlotId(handles_[index], &device) != nvapi::NVAPI_OK)
        return {};
    // NvAPI has no domain or function: a platform that does not say has domain 0, and a GPU is
    // function 0 of its device.
    const nvapi::NvStatus located = api_.PciDomainAndFunction(handles_[index], &domain, &function);
    if (located == nvapi::NVAPI_NO_IMPLEMENTATION) domain = function = 0;
    else if (located != nvapi::NVAPI_OK) return {};
    return PciBusIdText(domain, bus, device, function);
}

std::optional<std::uint32_t> GpuList::SubsystemId(std::uint32_t index) const {
    if (!IsReady() || index >= Count()) return std::nullopt;
    std::uint32_t deviceId = 0, subsystemId = 0, revisionId = 0, extDeviceId = 0;
    if (api_.GPU_GetPCIIdentifiers(handles_[index], &deviceId, &subsystemId, &revisionId, &extDeviceId) !=
        nvapi::NVAPI_OK)
        return std::nullopt;
    return subsystemId;
}

std::optional<std::wstring> GpuList::VbiosVersion(std::uint32_t index) const {
    if (!IsReady() || index >= Count()) return std::nullopt;
    return ShortText([&](char* buffer) { return api_.GPU_GetVbiosVersionString(handles_[index], buffer); });
}
