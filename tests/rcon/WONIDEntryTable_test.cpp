// The entry table against a std::map under random adds and removals.
#include "rcon/playerdb/WONIDEntryTable.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace {

// Drives the table and a std::map with the same 200000 random steps, about a third of them
// removals, and compares return values at each step and the full ID range every 10000 steps. The
// generator has a fixed seed, so a failure repeats. A last part checks that a copy stands apart,
// that entry pointers survive growth and that Clear empties the table.
TEST(WONIDEntryTable, AgreesWithAMapUnderRandomAddsAndRemovals) {
    WONIDEntryTable table;
    std::map<uint32_t, std::string> model;
    std::mt19937 random(3);
    auto id = [](uint32_t n) { return CGlobalPlayerID::Make(CGlobalPlayerID::kWONID, n); };
    for (int step = 0; step < 200000; ++step) {
        const uint32_t n = 1 + random() % 3000;
        if (random() % 3 == 0) {
            EXPECT_EQ(table.Remove(id(n)), model.erase(n) == 1);
        } else {
            auto [entry, added] = table.FindOrAdd(id(n));
            // Has to run before the model is updated below, while the model still shows whether
            // the ID was present.
            EXPECT_EQ(added, !model.count(n));
            EXPECT_EQ(entry->id, id(n));
            if (added) {
                // IDs are often removed and added again, so a new entry must not bring back names
                // from its earlier life.
                EXPECT_TRUE(entry->names.empty());
            }
            entry->names.assign(1, std::to_string(step));
            model[n] = std::to_string(step);
        }
        if (step % 10000 == 0) {
            ASSERT_EQ(table.Size(), model.size());
            for (uint32_t k = 1; k <= 3000; ++k) {
                const CWONIDEntry* e = table.Find(id(k));
                auto it = model.find(k);
                ASSERT_EQ(e != nullptr, it != model.end()) << k;
                if (e) {
                    EXPECT_EQ(e->names[0], it->second);
                }
            }
        }
    }
    size_t seen = 0;
    table.ForEach([&](const CWONIDEntry& e) {
        ++seen;
        // at() throws for an ID the model lacks; together with the count below this shows that the
        // walk visits the model's entries and no others.
        EXPECT_EQ(model.at(e.id.GetValue()), e.names[0]);
    });
    EXPECT_EQ(seen, model.size());

    // Copies are deep; entries keep their addresses while others come and go.
    WONIDEntryTable copy = table;
    CWONIDEntry* kept = table.FindOrAdd(id(5000)).first;
    kept->comment = "kept";
    for (uint32_t k = 6000; k < 20000; ++k) table.FindOrAdd(id(k));
    EXPECT_EQ(table.Find(id(5000)), kept);
    EXPECT_EQ(kept->comment, "kept");
    EXPECT_EQ(copy.Find(id(5000)), nullptr);
    EXPECT_EQ(copy.Size(), model.size());
    table.Clear();
    EXPECT_EQ(table.Find(id(5000)), nullptr);
    EXPECT_EQ(table.Size(), 0u);
}

}  // namespace
