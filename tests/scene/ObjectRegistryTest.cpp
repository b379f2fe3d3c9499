/*
 * Checks the two-way mapping between scene objects and their 32-bit ids. ObjectToHandle gives an
 * object its id on first use, ObjectFromHandle leads back to the object, and deleting the object
 * retires the id for good. The last test does the same from several threads at once and compares
 * the results after they have joined.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "scene/ObjectRegistry.h"
#include "scene/SceneObject.h"

TEST(ObjectRegistry, NullIsZeroAndZeroIsNull)
{
    EXPECT_EQ(ObjectToHandle(nullptr), 0u);
    EXPECT_EQ(ObjectFromHandle(0), nullptr);
    EXPECT_EQ(ObjectFromHandle(0xFFFFFFFFu), nullptr);
}

TEST(ObjectRegistry, AnObjectKeepsItsIdUntilItGoes)
{
    auto a = std::make_unique<CSceneObject>();
    auto b = std::make_unique<CSceneObject>();
    EXPECT_EQ(a->GetHandle(), 0u); // given on first use only
    const uint32_t ha = ObjectToHandle(a.get());
    const uint32_t hb = ObjectToHandle(b.get());
    EXPECT_NE(ha, 0u);
    EXPECT_NE(hb, 0u);
    EXPECT_NE(ha, hb);
    EXPECT_EQ(ObjectToHandle(a.get()), ha);
    EXPECT_EQ(ObjectFromHandle(ha), a.get());
    EXPECT_EQ(ObjectFromHandle(hb), b.get());
}

TEST(ObjectRegistry, StaleIdAfterDeleteReadsNullAndIsNotReused)
{
    // Counts are compared with this starting value, so objects left alive elsewhere in the process
    // do not matter.
    const uint32_t before = LiveObjectHandleCount();
    auto* object = new CSceneObject;
    const uint32_t stale = ObjectToHandle(object);
    EXPECT_EQ(LiveObjectHandleCount(), before + 1);
    delete object;
    EXPECT_EQ(ObjectFromHandle(stale), nullptr);
    EXPECT_EQ(LiveObjectHandleCount(), before);

    // New objects, even at the same address, get new ids.
    std::vector<std::unique_ptr<CSceneObject>> fresh;
    // The objects stay alive in the vector while a hundred are made, which gives the allocator a
    // good chance to hand out the freed address again.
    for (int i = 0; i < 100; ++i) {
        fresh.push_back(std::make_unique<CSceneObject>());
        EXPECT_NE(ObjectToHandle(fresh.back().get()), stale);
    }
    EXPECT_EQ(ObjectFromHandle(stale), nullptr);
}

TEST(ObjectRegistry, ThreadsGetDistinctIds)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    // Both outer vectors get their full size before any thread starts. Each thread then touches
    // only its own slot, so the test itself needs no lock.
    std::vector<std::vector<std::unique_ptr<CSceneObject>>> objects(kThreads);
    std::vector<std::vector<uint32_t>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                objects[t].push_back(std::make_unique<CSceneObject>());
                ids[t].push_back(ObjectToHandle(objects[t].back().get()));
                if (i % 3 == 0)
                    objects[t].pop_back(); // some go again at once
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    std::set<uint32_t> all;
    for (const auto& list : ids)
        all.insert(list.begin(), list.end());
    // A set drops duplicates, so only 2000 distinct ids give this size. Ids of objects already
    // deleted count too: each thread deletes 167 of its 500.
    EXPECT_EQ(all.size(), std::size_t(kThreads * kPerThread));
    for (int t = 0; t < kThreads; ++t) {
        for (const auto& object : objects[t])
            EXPECT_EQ(ObjectFromHandle(object->GetHandle()), object.get());
    }
}
