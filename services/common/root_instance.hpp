#pragma once
// The one instance of a service, made by the composition root (app/app_services.hpp).
// A service's shared() returns it; nothing else makes one, so a use before the root has
// made the service is a programming fault and stops the program with its name.
// Main thread only.

#include <cstdio>
#include <cstdlib>
#include <typeinfo>

namespace vistrel {

template <typename Service>
class RootInstance {
public:
    static Service& get() {
        if (!slot()) missing();
        return *slot();
    }
    static bool exists() { return slot() != nullptr; }

    // Registers `service` as the instance while this object lives: the composition root
    // holds one per service, and tests that drive code reaching shared() hold their own.
    class Registration {
    public:
        explicit Registration(Service& service) : previous_(slot()) { slot() = &service; }
        ~Registration() { slot() = previous_; }
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;

    private:
        Service* previous_;
    };

private:
    static Service*& slot() {
        static Service* instance = nullptr;
        return instance;
    }
    [[noreturn]] static void missing() {
        std::fprintf(stderr, "vistrel: %s used before the composition root made it\n", typeid(Service).name());
        std::abort();
    }
};

} // namespace vistrel
