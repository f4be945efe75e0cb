/*
 * Connects the GPU list to board detection and to controller building. DetectBoardOnGpu reads the
 * GPU's identity and hands detection a factory of buses on that GPU. FindSupportedBoards and
 * FindControllers both list through ListBoards, so the command line and the window see the same
 * GPUs in the same order.
 */
#include "app/SupportedBoards.h"

#include <algorithm>

#include "gpu/GpuBus.h"
#include "window/BoardController.h"

GpuIdentity IdentityOf(const GpuList& gpus, std::uint32_t gpuIndex) {
    return GpuIdentity{gpus.SubsystemId(gpuIndex), gpus.VbiosVersion(gpuIndex), gpus.BusId(gpuIndex)};
}

std::optional<FoundBoard> DetectBoardOnGpu(const GpuList& gpus, std::uint32_t gpuIndex) {
    // A GPU list that is not ready or an index out of range gives none, with no bus opened.
    if (!gpus.IsReady() || gpuIndex >= gpus.Count()) return std::nullopt;
    // Each port detection tries gets a new GpuBus on this GPU.
    return DetectBoard(IdentityOf(gpus, gpuIndex),
                       [&gpus, gpuIndex](std::uint8_t port) { return std::make_unique<GpuBus>(gpus, gpuIndex, port); });
}

std::vector<SupportedBoard> FindSupportedBoards(const GpuList& gpus, const BoardDetector& detect,
                                                const std::vector<std::wstring>& onlyBusIds) {
    return ListBoards<FoundBoard>(gpus, [&](std::uint32_t i) -> std::optional<FoundBoard> {
        // The bus-id filter runs before detect, so a GPU left out sees no I2C traffic.
        if (!onlyBusIds.empty() &&
            std::find(onlyBusIds.begin(), onlyBusIds.end(), gpus.BusId(i)) == onlyBusIds.end())
            return std::nullopt;
        return detect(gpus, i);
    });
}

std::unique_ptr<IVgaControl> MakeController(AnyBoard board, Sleeper& sleeper, ProfileStore& profiles) {
    // std::visit picks the board's family from the variant's alternative, and the board's pointer
    // moves into the controller.
    return std::visit(
        [&](auto& typed) -> std::unique_ptr<IVgaControl> {
            using Family = typename std::decay_t<decltype(*typed)>::FamilyType;
            return std::make_unique<BoardController<Family>>(std::move(typed), sleeper, profiles);
        },
        board);
}

std::optional<FoundBoard> DetectForWindow(const BoardServices& services, std::uint32_t gpuIndex) {
    // The store is fetched before detection whether or not a board is found; the result is dropped
    // here.
    services.profiles.Get();
    return DetectBoardOnGpu(services.gpus, gpuIndex);
}

std::unique_ptr<IVgaControl> CreateBoardController(std::uint32_t gpuIndex, const BoardServices& services) {
    std::optional<FoundBoard> found = DetectForWindow(services, gpuIndex);
    if (!found) return nullptr;
    return MakeController(std::move(found->board), services.sleeper, services.profiles.Get());
}

std::vector<SupportedController> FindControllers(const BoardServices& services, const BoardFactory& createBoard) {
    return ListBoards<std::unique_ptr<IVgaControl>>(
        services.gpus, [&](std::uint32_t i) -> std::optional<std::unique_ptr<IVgaControl>> {
            // A null controller leaves the GPU out of the list.
            std::unique_ptr<IVgaControl> controller = createBoard(i, services);
            if (!controller) return std::nullopt;
            return controller;
        });
}
