#pragma once

// The platform's COM headers for the automation back end, and owners for the
// resources it handles, so that no BSTR, VARIANT, SAFEARRAY or reference
// outlives its use on any path.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <ole2.h>
#include <oleauto.h>

#include <utility>

namespace brenvik::com {

// One reference to a COM interface, released by the destructor.
template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    // Takes over a reference the caller already owns.
    explicit ComPtr(T* adopted) : p_(adopted) {}
    ComPtr(const ComPtr& other) : p_(other.p_) {
        if (p_) p_->AddRef();
    }
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~ComPtr() { Reset(); }

    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

    // For out-parameters: releases what is held and hands out the slot.
    T** Put() {
        Reset();
        return &p_;
    }
    void Reset() {
        if (p_) std::exchange(p_, nullptr)->Release();
    }
    // Hands the reference to the caller.
    T* Detach() { return std::exchange(p_, nullptr); }

private:
    T* p_ = nullptr;
};

// An owned BSTR. Moving hands it over and leaves the source empty.
class UniqueBstr {
public:
    UniqueBstr() = default;
    explicit UniqueBstr(BSTR adopted) : b_(adopted) {}
    UniqueBstr(UniqueBstr&& other) noexcept : b_(std::exchange(other.b_, nullptr)) {}
    UniqueBstr& operator=(UniqueBstr&& other) noexcept {
        if (this != &other) {
            SysFreeString(b_);
            b_ = std::exchange(other.b_, nullptr);
        }
        return *this;
    }
    ~UniqueBstr() { SysFreeString(b_); }

    BSTR Get() const { return b_; }
    BSTR Detach() { return std::exchange(b_, nullptr); }

private:
    BSTR b_ = nullptr;
};

// An owned VARIANT, cleared by the destructor. Moving hands the value over
// bit for bit (as VARIANTs are moved) and leaves the source VT_EMPTY.
class UniqueVariant {
public:
    UniqueVariant() { VariantInit(&v_); }
    UniqueVariant(UniqueVariant&& other) noexcept : v_(other.v_) { VariantInit(&other.v_); }
    UniqueVariant& operator=(UniqueVariant&& other) noexcept {
        if (this != &other) {
            VariantClear(&v_);
            v_ = other.v_;
            VariantInit(&other.v_);
        }
        return *this;
    }
    ~UniqueVariant() { VariantClear(&v_); }

    VARIANT* Get() { return &v_; }
    const VARIANT& Ref() const { return v_; }
    void Clear() { VariantClear(&v_); }

private:
    VARIANT v_;
};

// An owned SAFEARRAY, destroyed by the destructor. Moving hands it over and
// leaves the source empty.
class UniqueSafeArray {
public:
    explicit UniqueSafeArray(SAFEARRAY* adopted) : a_(adopted) {}
    UniqueSafeArray(UniqueSafeArray&& other) noexcept : a_(std::exchange(other.a_, nullptr)) {}
    UniqueSafeArray& operator=(UniqueSafeArray&& other) noexcept {
        if (this != &other) {
            if (a_) SafeArrayDestroy(a_);
            a_ = std::exchange(other.a_, nullptr);
        }
        return *this;
    }
    ~UniqueSafeArray() {
        if (a_) SafeArrayDestroy(a_);
    }

    SAFEARRAY* Get() const { return a_; }
    SAFEARRAY* Detach() { return std::exchange(a_, nullptr); }

private:
    SAFEARRAY* a_;
};

}  // namespace brenvik::com
