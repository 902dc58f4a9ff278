/*
 * Keeps the process-wide table of classes and sends messages through it. Registration files a
 * class object under its name and its C++ type; an object finds its class by its dynamic type, and
 * the class then searches its own tables and those of its superclasses for methods, outlets and
 * properties. Superclass links start as names and become pointers on first use. One mutex guards
 * both registry maps, but the method, outlet and property tables of a class are read without it.
 */
#include "foundation/NSObject.h"

#include "foundation/NSBundle.h"
#include "foundation/NSException.h"
#include "foundation/NSString.h"

#include <cstdio>
#include <mutex>

namespace {

// Classes register from static initialisers of the toolkit, the plug-in and
// the applications, and are looked up from any thread afterwards; a loaded
// bundle registers its classes while others are being looked up.
struct ClassRegistry {
    std::mutex mutex;
    // Owns the class objects. No entry is erased, so the raw pointers in byType and in the
    // superclass links stay valid.
    std::unordered_map<std::string, Ref<NSClass>> byName;
    std::unordered_map<std::type_index, NSClass*> byType;
};

ClassRegistry& registry()
{
    // A local static is built on first use, so a static initialiser in another source file can
    // register before this file's own statics are set up.
    static ClassRegistry instance;
    return instance;
}

} // namespace

ClassRegistration registerClass(const std::string& name, std::type_index type, const std::string& superclassName)
{
    auto& reg = registry();
    std::lock_guard lock(reg.mutex);
    auto& slot = reg.byName[name];
    // A name registered again keeps its first class object and superclass name; the new type is
    // merely mapped to it as well.
    if (!slot) {
        slot = std::make_shared<NSClass>(name, superclassName);
        // Runs with the registry locked, and the mutex is not recursive: this hook must not look
        // up or register a class.
        NSBundle::classRegistered(*slot);
    }
    reg.byType[type] = slot.get();
    return ClassRegistration(*slot);
}

Ref<NSClass> NSClassFromString(const std::string& name)
{
    auto& reg = registry();
    std::lock_guard lock(reg.mutex);
    auto found = reg.byName.find(name);
    return found == reg.byName.end() ? nullptr : found->second;
}

Ref<NSClass> NSClassFromString(const Ref<NSString>& name)
{
    return name ? NSClassFromString(name->UTF8String()) : nullptr;
}

Ref<NSString> NSStringFromClass(const Ref<NSClass>& cls)
{
    return cls ? NSString::fromUTF8(cls->name()) : nullptr;
}

NSClass* NSObject::classObject() const
{
    auto& reg = registry();
    std::lock_guard lock(reg.mutex);
    auto found = reg.byType.find(std::type_index(typeid(*this)));
    return found == reg.byType.end() ? nullptr : found->second;
}

Ref<NSString> NSObject::className() const
{
    auto* cls = classObject();
    // A type that was never registered shows the implementation's own type name, which also ends
    // up in descriptions and exception texts.
    return NSString::fromUTF8(cls ? cls->name() : std::string(typeid(*this).name()));
}

Ref<NSString> NSObject::description() const
{
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return NSString::fromUTF8("<" + className()->UTF8String() + ": " + address + ">");
}

bool NSObject::respondsToSelector(const SEL& selector) const
{
    auto* cls = classObject();
    return cls && cls->instancesRespondToSelector(selector);
}

id NSObject::performSelector(const SEL& selector, const id& argument)
{
    auto* cls = classObject();
    // Goes straight to the table: a respondsToSelector override that hides a selector does not
    // stop it from being performed here.
    const auto* method = cls ? cls->instanceMethod(selector) : nullptr;
    if (!method)
        throw NSException(NSInvalidArgumentException, "-[" + className()->UTF8String() + " " + selector + "]: unrecognized selector sent to instance");
    return (*method)(*this, argument);
}

NSClass* NSClass::superclass() const
{
    // The fast path takes no lock. Threads that race past it find the same class and store the
    // same pointer. The slow path locks the registry, so superclass must not be called with that
    // lock held.
    if (auto* known = superclass_.load(std::memory_order_acquire))
        return known;
    if (superclassName_.empty())
        return nullptr;
    auto& reg = registry();
    std::lock_guard lock(reg.mutex);
    auto found = reg.byName.find(superclassName_);
    if (found == reg.byName.end() || !found->second) {
        std::fprintf(stderr, "toolkit: class %s names the superclass %s, which no code registers\n", name_.c_str(), superclassName_.c_str());
        std::abort();
    }
    superclass_.store(found->second.get(), std::memory_order_release);
    return found->second.get();
}

bool NSClass::isSubclassOf(const NSClass& other) const
{
    // Starts with the class itself, so a class counts as its own subclass.
    for (auto* cls = this; cls; cls = cls->superclass())
        if (cls == &other)
            return true;
    return false;
}

const NSClass::InstanceMethod* NSClass::instanceMethod(const SEL& selector) const
{
    // Nearest class first, so a subclass's method hides one of the same selector further up. The
    // result points into the table, where adding other selectors does not move it.
    for (auto* cls = this; cls; cls = cls->superclass()) {
        auto found = cls->instanceMethods_.find(selector);
        if (found != cls->instanceMethods_.end())
            return &found->second;
    }
    return nullptr;
}

const NSClass::ClassMethod* NSClass::classMethod(const SEL& selector) const
{
    for (auto* cls = this; cls; cls = cls->superclass()) {
        auto found = cls->classMethods_.find(selector);
        if (found != cls->classMethods_.end())
            return &found->second;
    }
    return nullptr;
}

bool NSClass::instancesRespondToSelector(const SEL& selector) const { return instanceMethod(selector) != nullptr; }
bool NSClass::respondsToClassSelector(const SEL& selector) const { return classMethod(selector) != nullptr; }

id NSClass::makeInstance() const
{
    // A factory found further up is not used, as it would make an instance of the superclass; the
    // result is then nil.
    for (auto* cls = this; cls; cls = cls->superclass())
        if (cls->factory_)
            return cls == this ? cls->factory_() : nullptr;
    return nullptr;
}

const NSClass::Outlet* NSClass::outlet(const std::string& name) const
{
    for (auto* cls = this; cls; cls = cls->superclass()) {
        auto found = cls->outlets_.find(name);
        if (found != cls->outlets_.end())
            return &found->second;
    }
    return nullptr;
}

bool NSClass::hasOutlet(const std::string& name) const { return outlet(name) != nullptr; }

bool NSClass::setOutlet(NSObject& receiver, const std::string& name, const id& value) const
{
    const auto* found = outlet(name);
    // A nil value skips the type check and clears the outlet.
    if (!found || (value && !found->accepts(*value)))
        return false;
    found->store(receiver, value);
    return true;
}

const NSClass::Property* NSClass::property(const std::string& name) const
{
    for (auto* cls = this; cls; cls = cls->superclass()) {
        auto found = cls->properties_.find(name);
        if (found != cls->properties_.end())
            return &found->second;
    }
    return nullptr;
}

Ref<NSString> NSClass::description() const { return NSString::fromUTF8(name_); }

id sendMessage(const id& receiver, const SEL& selector, const id& argument)
{
    if (!receiver)
        return nullptr; // a message to nil does nothing, as on the platform
    // A class object as receiver is searched for class methods; its instance methods are out of
    // reach by this route.
    if (auto cls = cast<NSClass>(receiver)) {
        const auto* method = cls->classMethod(selector);
        if (!method)
            throw NSException(NSInvalidArgumentException, "+[" + cls->name() + " " + selector + "]: unrecognized selector sent to class");
        return (*method)(argument);
    }
    return receiver->performSelector(selector, argument);
}

bool respondsToSelector(const id& receiver, const SEL& selector)
{
    if (!receiver)
        return false;
    if (auto cls = cast<NSClass>(receiver))
        return cls->respondsToClassSelector(selector);
    return receiver->respondsToSelector(selector);
}
