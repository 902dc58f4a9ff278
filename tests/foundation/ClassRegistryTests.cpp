/*
 * Registers a small class family under string names at static initialisation and checks what can
 * be asked of it by name: ancestry, inherited methods, new instances and outlets. The parent and
 * child are registered before the tests run, and the tests reach them through NSClassFromString.
 * The orphan is registered only inside the death test, so its unknown superclass does not reach
 * the other tests.
 */
#include "foundation/Foundation.h"

#include <gtest/gtest.h>

namespace {

class Parent : public NSObject {
public:
    Ref<NSString> name_;
};
class Child : public Parent {
public:
    Ref<NSArray> list_;
};
class Orphan : public NSObject {};

// The child registers first, as static initialisers of different sources
// may run in any order; its parent's name is resolved when first needed.
const auto childRegistration = registerClass<Child>("ClassRegistryTestChild", "ClassRegistryTestParent")
    .factory<Child>()
    .outlet<Child>("list", &Child::list_);
const auto parentRegistration = registerClass<Parent>("ClassRegistryTestParent", "")
    .factory<Parent>()
    .outlet<Parent>("name", &Parent::name_)
    .instanceMethod<Parent>("greet", [](Parent&, const id&) { return "hello"_ns; });

TEST(ClassRegistry, AClassRegisteredBeforeItsSuperclassInheritsFromIt)
{
    auto child = NSClassFromString("ClassRegistryTestChild");
    auto parent = NSClassFromString("ClassRegistryTestParent");
    ASSERT_TRUE(child && parent);
    // This compares addresses: following the child's superclass and looking the parent up by name
    // must lead to the same class object.
    EXPECT_EQ(child->superclass(), parent.get());
    EXPECT_TRUE(child->isSubclassOf(*parent));
    EXPECT_FALSE(parent->isSubclassOf(*child));
    EXPECT_TRUE(child->instancesRespondToSelector("greet"));
    auto instance = child->makeInstance();
    ASSERT_TRUE(cast<Child>(instance));
    EXPECT_EQ(cast<NSString>(instance->performSelector("greet"))->UTF8String(), "hello");
}

TEST(ClassRegistry, OutletsAreFoundAlongTheChainAndTakeOnlyTheirClass)
{
    auto child = NSClassFromString("ClassRegistryTestChild");
    auto instance = std::make_shared<Child>();
    EXPECT_TRUE(child->hasOutlet("list"));
    EXPECT_TRUE(child->hasOutlet("name"));
    EXPECT_FALSE(child->hasOutlet("colour"));
    EXPECT_FALSE(NSClassFromString("ClassRegistryTestParent")->hasOutlet("list"));

    // A refused value must leave the field as it was. name_ holds an NSString, so the array is
    // turned down and the field stays null.
    EXPECT_FALSE(child->setOutlet(*instance, "name", NSArray::array()));
    EXPECT_EQ(instance->name_, nullptr);
    EXPECT_FALSE(child->setOutlet(*instance, "colour", "red"_ns));
    EXPECT_TRUE(child->setOutlet(*instance, "name", "Ann"_ns));
    EXPECT_EQ(instance->name_->UTF8String(), "Ann");
    auto list = NSArray::array();
    EXPECT_TRUE(child->setOutlet(*instance, "list", list));
    EXPECT_EQ(instance->list_, list);
}

TEST(ClassRegistryDeathTest, AnUnknownSuperclassIsReportedWhenFirstResolved)
{
    // EXPECT_DEATH runs the statement in a child process, so the orphan is not left in this
    // program's registry.
    EXPECT_DEATH(
        {
            registerClass<Orphan>("ClassRegistryTestOrphan", "ClassRegistryTestNoSuchParent");
            NSClassFromString("ClassRegistryTestOrphan")->superclass();
        },
        "class ClassRegistryTestOrphan names the superclass ClassRegistryTestNoSuchParent, which no code registers");
}

} // namespace
