#pragma once
// The object model: a polymorphic root owned by shared_ptr, a class registry
// for NSClassFromString, and a selector table per class for the few places
// where the system looks a message up at run time (target/action,
// respondsToSelector:, actions and outlets of interface files).

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <typeindex>
#include <unordered_map>

class NSObject;
class NSString;
class NSClass;

template <class T> using Ref = std::shared_ptr<T>;
using id = Ref<NSObject>;
// A selector is spelled in full, keywords and colons included: "loadFontAction:".
using SEL = std::string;

class NSObject : public std::enable_shared_from_this<NSObject> {
public:
    NSObject() = default;
    NSObject(const NSObject&) = delete;
    NSObject& operator=(const NSObject&) = delete;
    virtual ~NSObject() = default;

    virtual bool isEqual(const NSObject& other) const { return this == &other; }
    virtual std::size_t hash() const { return std::hash<const void*>()(this); }
    virtual Ref<NSString> description() const;

    // The registered class of this object's dynamic type; nullptr when that
    // very type was never registered: C++ offers no walk up to a registered
    // base, so a subclass answers selectors only once it registers itself.
    NSClass* classObject() const;
    Ref<NSString> className() const;
    // Virtual so that an object whose optional operations depend on the
    // platform version (the font manager's collection calls) can hide them.
    virtual bool respondsToSelector(const SEL& selector) const;
    // Sends a one-argument (or argument-less) message found in the selector
    // table; raises NSInvalidArgumentException when nothing answers it.
    id performSelector(const SEL& selector, const id& argument = nullptr);
    // Sends the message later, from the current thread's run loop, `afterDelay`
    // seconds from now (0.0: on the loop's next pass); the receiver and the
    // argument are held until then. Defined with the run loop.
    void performSelector(const SEL& selector, const id& argument, double afterDelay);
    // Sends the message from the main thread's run loop; on the main thread
    // with waitUntilDone it is sent at once. Defined with the threads.
    void performSelectorOnMainThread(const SEL& selector, const id& argument, bool waitUntilDone);

    template <class T> bool isKindOfClass() const { return dynamic_cast<const T*>(this) != nullptr; }
    id self() { return shared_from_this(); }
    id self() const { return std::const_pointer_cast<NSObject>(shared_from_this()); }
};

template <class T, class U> Ref<T> cast(const Ref<U>& object) { return std::dynamic_pointer_cast<T>(object); }

// A class as an object of its own: the target of class-level messages (the
// plug-in's class Glyphwise is the target of its menu items) and the result
// of NSClassFromString. Instance methods and class methods live in separate
// tables, as on the platform.
class NSClass final : public NSObject {
public:
    using InstanceMethod = std::function<id(NSObject& receiver, const id& argument)>;
    using ClassMethod = std::function<id(const id& argument)>;
    using Factory = std::function<id()>;
    // An outlet an interface file may connect: whether a value fits it, and
    // how it is stored in the receiver.
    struct Outlet {
        std::function<bool(const NSObject& value)> accepts;
        std::function<void(NSObject& receiver, const id& value)> store;
    };
    // A property an interface file may set: the value as the file holds it
    // (a string, a number, a list...); the text of what is wrong with it, or
    // an empty text once it is set.
    using Property = std::function<std::string(NSObject& receiver, const id& value)>;

    // The superclass is known by name only until it is first needed, so that
    // classes register in whatever order their static initialisers run.
    NSClass(std::string name, std::string superclassName) : name_(std::move(name)), superclassName_(std::move(superclassName)) {}

    const std::string& name() const { return name_; }
    // Resolved by name on first use; a name that no class bears by then is a
    // programming error that ends the process with a message saying so.
    NSClass* superclass() const;
    bool isSubclassOf(const NSClass& other) const;

    bool instancesRespondToSelector(const SEL& selector) const;
    bool respondsToClassSelector(const SEL& selector) const;
    const InstanceMethod* instanceMethod(const SEL& selector) const;
    const ClassMethod* classMethod(const SEL& selector) const;
    // alloc + init; nil for a class that cannot be made from its name.
    id makeInstance() const;

    void addInstanceMethod(const SEL& selector, InstanceMethod method) { instanceMethods_[selector] = std::move(method); }
    void addClassMethod(const SEL& selector, ClassMethod method) { classMethods_[selector] = std::move(method); }
    void setFactory(Factory factory) { factory_ = std::move(factory); }
    void addOutlet(const std::string& name, Outlet outlet) { outlets_[name] = std::move(outlet); }
    void addProperty(const std::string& name, Property property) { properties_[name] = std::move(property); }

    // Outlets and properties are looked up along the superclass chain.
    bool hasOutlet(const std::string& name) const;
    const Outlet* outlet(const std::string& name) const;
    // false, and nothing stored, when there is no such outlet or the value
    // is of a class the outlet does not take.
    bool setOutlet(NSObject& receiver, const std::string& name, const id& value) const;
    const Property* property(const std::string& name) const;

    Ref<NSString> description() const override;

private:
    std::string name_;
    std::string superclassName_;
    mutable std::atomic<NSClass*> superclass_ = nullptr;
    std::unordered_map<SEL, InstanceMethod> instanceMethods_;
    std::unordered_map<SEL, ClassMethod> classMethods_;
    std::unordered_map<std::string, Outlet> outlets_;
    std::unordered_map<std::string, Property> properties_;
    Factory factory_;
};

Ref<NSClass> NSClassFromString(const Ref<NSString>& name);
Ref<NSClass> NSClassFromString(const std::string& name);
Ref<NSString> NSStringFromClass(const Ref<NSClass>& cls);

// Registers the C++ type T under the platform name `name`, below the class
// `superclassName` ("" for a root), which may register later. Returns a
// handle on the class object so that a registration adds its methods,
// outlets and interface-file properties in one expression:
//
//   static auto registration = registerClass<NSTextView>("NSTextView", "NSText")
//       .instanceMethod<NSTextView>("changeFont:", [](NSTextView& view, const id& sender) { ... })
//       .outlet<Controller>("drawer", &Controller::drawer_);
class ClassRegistration {
public:
    explicit ClassRegistration(NSClass& cls) : cls_(cls) {}
    template <class T, class F> ClassRegistration& instanceMethod(const SEL& selector, F function)
    {
        cls_.addInstanceMethod(selector, [function](NSObject& receiver, const id& argument) -> id {
            auto& typed = dynamic_cast<T&>(receiver);
            if constexpr (std::is_void_v<std::invoke_result_t<F, T&, const id&>>) {
                function(typed, argument);
                return nullptr;
            } else {
                return function(typed, argument);
            }
        });
        return *this;
    }
    template <class F> ClassRegistration& classMethod(const SEL& selector, F function)
    {
        cls_.addClassMethod(selector, [function](const id& argument) -> id {
            if constexpr (std::is_void_v<std::invoke_result_t<F, const id&>>) {
                function(argument);
                return nullptr;
            } else {
                return function(argument);
            }
        });
        return *this;
    }
    // `member` is a Ref<V> of T (or of a base of T); a value that is no V
    // does not fit the outlet.
    template <class T, class V, class Holder> ClassRegistration& outlet(const std::string& name, Ref<V> Holder::*member)
    {
        static_assert(std::is_base_of_v<Holder, T>);
        cls_.addOutlet(name, NSClass::Outlet{
                                 [](const NSObject& value) { return dynamic_cast<const V*>(&value) != nullptr; },
                                 [member](NSObject& receiver, const id& value) { dynamic_cast<T&>(receiver).*member = std::dynamic_pointer_cast<V>(value); },
                             });
        return *this;
    }
    // `function(T&, const id& value)` returns what is wrong with the value,
    // or an empty text when it was set.
    template <class T, class F> ClassRegistration& property(const std::string& name, F function)
    {
        cls_.addProperty(name, [function](NSObject& receiver, const id& value) -> std::string { return function(dynamic_cast<T&>(receiver), value); });
        return *this;
    }
    template <class T> ClassRegistration& factory()
    {
        cls_.setFactory([] { return std::static_pointer_cast<NSObject>(std::make_shared<T>()); });
        return *this;
    }
    NSClass& cls() const { return cls_; }

private:
    NSClass& cls_;
};

ClassRegistration registerClass(const std::string& name, std::type_index type, const std::string& superclassName);

template <class T> ClassRegistration registerClass(const std::string& name, const std::string& superclassName = "")
{
    return registerClass(name, std::type_index(typeid(T)), superclassName);
}

// Sends a message to an object or a class object, as target/action does.
id sendMessage(const id& receiver, const SEL& selector, const id& argument = nullptr);
bool respondsToSelector(const id& receiver, const SEL& selector);
