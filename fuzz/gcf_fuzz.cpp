// The GCF archive reader on any bytes: open, list, find and read every file.
#include "MemFile.h"
#include "config/steam/GcfFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzMemFile file(data, size);
    GCF::CGCFFile gcf;
    if (!gcf.Open(file.Path())) return 0;
    std::vector<GCF::ItemInfo> items;
    gcf.ListItems(items);
    std::string bytes;
    size_t reads = 0;
    for (const GCF::ItemInfo& item : items) {
        if (item.folder || ++reads > 64) continue;
        gcf.ReadFileData(gcf.FindFileByName(gcf.GetItemName(item.index)), bytes);
    }
    gcf.ReadFileData(gcf.FindFileByName("ClientGameInfo.vdf"), bytes);
    if (const uint8_t* view = gcf.MapBlock(0, 0, gcf.GetBlockSize())) gcf.ReleaseView(view);
    return 0;
}
