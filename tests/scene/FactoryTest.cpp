/*
 * Checks the scene's object factory, which maps class names, in any letter case, to maker
 * functions and holds a process-wide lock while a maker runs. The helper makers return a
 * recognisable object, throw, or call back into the factory. Created objects belong to the caller,
 * so the tests put them in a unique_ptr or delete them.
 */
#include <cctype>
#include <stdexcept>
#include <thread>

#include "SceneTestSupport.h"
#include "core/Locks.h"
#include "physics/RigidAssembly.h"

namespace {

// The name "marked" tells this maker's object from one that a built-in maker returns.
CSceneObject* MakeMarked()
{
    auto* object = new CSceneObject;
    object->SetName("marked");
    return object;
}

CSceneObject* MakeThrowing()
{
    throw std::runtime_error("maker failed");
}

CSceneObject* MakeThroughFactory()
{
    // A maker may create through the factory while it holds the lock.
    CSceneObject* inner = GetScene()->CreateObjectByClass("box");
    // If the inner creation fails, null is passed on, and the test reports it instead of crashing
    // here.
    if (inner)
        inner->SetName("inner");
    return inner;
}

// Only the registered names are lowered, so the name passed in must already be in lower case.
std::size_t CountEntries(const qimScene& scene, const char* name)
{
    std::size_t count = 0;
    for (const auto& entry : scene.GetObjectClasses()) {
        std::string lowered;
        // The cast keeps a negative char from reaching tolower, where it would be undefined
        // behaviour.
        for (char c : entry->className)
            lowered += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lowered == name)
            ++count;
    }
    return count;
}

} // namespace

TEST_F(SceneTest, BuiltInClassesAreRegisteredInOrder)
{
    const auto& classes = Scene().GetObjectClasses();
    // Stops the test on a wrong size, before the indexes up to 18 are used.
    ASSERT_EQ(classes.size(), 19u);
    EXPECT_EQ(classes[0]->className, "box");
    EXPECT_EQ(classes[1]->className, "models\\blackguy_with_bat");
    EXPECT_EQ(classes[2]->className, "models\\concept");
    EXPECT_EQ(classes[18]->className, "models\\universal");
}

TEST_F(SceneTest, CreateByCaseBlindClassName)
{
    qimScene& scene = Scene();
    const std::pair<const char*, int32_t> rows[] = {
        {"BOX", kClassRigidAssembly},
        {"box", kClassRigidAssembly},
        {"Models\\BlackGuy_With_Bat", kClassCharacter},
        {"MODELS\\JEEP", kClassCar},
        {"models\\universal", kClassCar},
    };
    for (const auto& [name, classId] : rows) {
        std::unique_ptr<CSceneObject> object(scene.CreateObjectByClass(name));
        ASSERT_NE(object, nullptr) << name;
        EXPECT_EQ(object->GetClassId(), classId) << name;
    }
    EXPECT_EQ(scene.CreateObjectByClass("models\\unknown"), nullptr);
    // Names shorter and longer than "box" show that the whole name is compared, not just a prefix.
    EXPECT_EQ(scene.CreateObjectByClass("bo"), nullptr);
    EXPECT_EQ(scene.CreateObjectByClass("boxes"), nullptr);
    EXPECT_EQ(scene.CreateObjectByClass(""), nullptr);
    EXPECT_EQ(scene.CreateObjectByClass(nullptr), nullptr);
}

TEST_F(SceneTest, RegisteringACaseVariantReplacesTheMaker)
{
    qimScene& scene = Scene();
    const std::size_t before = scene.GetObjectClasses().size();
    scene.RegisterObjectClass("MODELS\\Jeep", &MakeMarked);
    EXPECT_EQ(scene.GetObjectClasses().size(), before);
    EXPECT_EQ(CountEntries(scene, "models\\jeep"), 1u);
    std::unique_ptr<CSceneObject> jeep(scene.CreateObjectByClass("models\\jeep"));
    ASSERT_NE(jeep, nullptr);
    EXPECT_EQ(jeep->GetName(), "marked");

    // A new name is appended once; registering it again keeps one entry, the last maker.
    scene.RegisterObjectClass("models\\pawn", &MakeMarked);
    // The two makers give different objects, so the class id checked below shows which one was
    // kept.
    scene.RegisterObjectClass("models\\pawn", &CPhysBox::CreateInstance);
    EXPECT_EQ(scene.GetObjectClasses().size(), before + 1);
    std::unique_ptr<CSceneObject> pawn(scene.CreateObjectByClass("models\\PAWN"));
    ASSERT_NE(pawn, nullptr);
    EXPECT_EQ(pawn->GetClassId(), kClassRigidAssembly);

    // A null maker or a null name.
    scene.RegisterObjectClass("nothing", nullptr);
    EXPECT_EQ(scene.CreateObjectByClass("nothing"), nullptr);
    scene.RegisterObjectClass(nullptr, &MakeMarked);
    EXPECT_EQ(scene.GetObjectClasses().back()->className, "");
}

TEST_F(SceneTest, ThrowingMakerLeavesTheLockFree)
{
    qimScene& scene = Scene();
    scene.RegisterObjectClass("bomb", &MakeThrowing);
    EXPECT_THROW(scene.CreateObjectByClass("bomb"), std::runtime_error);

    bool lockFree = false;
    CSceneObject* created = nullptr;
    // The lock lets its own thread enter again, so only another thread can notice that it was left
    // held.
    std::thread other([&] {
        CCriticalSection& lock = ProcessLock(EProcessLock::ObjectFactory);
        // TryEnter answers at once; a plain Enter on a lock left held would hang the test. For the
        // same reason the box is created only when the lock was free.
        lockFree = lock.TryEnter();
        if (lockFree) {
            lock.Leave();
            created = scene.CreateObjectByClass("box");
        }
    });
    // The join must come before lockFree and created are read, as the other thread writes both.
    other.join();
    EXPECT_TRUE(lockFree);
    EXPECT_NE(created, nullptr);
    delete created;
}

TEST_F(SceneTest, MakerCreatingThroughTheFactoryDoesNotDeadlock)
{
    qimScene& scene = Scene();
    // The outer call still holds the lock when this maker asks for "box" on the same thread, so a
    // lock without re-entry would hang here.
    scene.RegisterObjectClass("nested", &MakeThroughFactory);
    std::unique_ptr<CSceneObject> object(scene.CreateObjectByClass("nested"));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetName(), "inner");
    EXPECT_EQ(object->GetClassId(), kClassRigidAssembly);
}
