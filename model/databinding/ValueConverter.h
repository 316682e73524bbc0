// Conversions between two value types in both directions. A failed
// conversion returns false and leaves the target as it was; nothing throws.
// Converters hold no shared state: safe on any thread for distinct objects.
#pragma once

#include <cmath>
#include <limits>
#include <memory>
#include <type_traits>

namespace vantrel
{
template <typename A, typename B>
class ValueConverter
{
public:
    virtual ~ValueConverter() = default;
    virtual bool convert (const A& from, B& to) = 0;
    virtual bool convertBack (const B& from, A& to) = 0;
};

// Forwards to an optional replacement converter, else to the default one.
// Owns both; the replacement can be exchanged at any time.
template <typename A, typename B>
class ValueConverterWithDefault : public ValueConverter<A, B>
{
public:
    ValueConverterWithDefault (ValueConverter<A, B>* replacementIn, ValueConverter<A, B>* defaultIn)
        : replacement (replacementIn), defaultConverter (defaultIn) {}

    bool convert (const A& from, B& to) override
    {
        auto* c = getActive();
        return c != nullptr && c->convert (from, to);
    }

    bool convertBack (const B& from, A& to) override
    {
        auto* c = getActive();
        return c != nullptr && c->convertBack (from, to);
    }

    // Takes ownership; deletes the previous replacement. Null removes it.
    void setReplacement (ValueConverter<A, B>* newReplacement) { replacement.reset (newReplacement); }
    ValueConverter<A, B>* getReplacement() const { return replacement.get(); }
    ValueConverter<A, B>* getDefault() const { return defaultConverter.get(); }

private:
    ValueConverter<A, B>* getActive() const
    {
        return replacement != nullptr ? replacement.get() : defaultConverter.get();
    }

    // Declared in this order so that the default converter is deleted first.
    std::unique_ptr<ValueConverter<A, B>> replacement;
    std::unique_ptr<ValueConverter<A, B>> defaultConverter;
};

namespace detail
{
// The language's static conversion, except that a floating-point value that
// has no integer counterpart cannot be converted: not-a-number fails, values
// beyond the integer's range are limited to it (a plain cast would be
// undefined there).
template <typename From, typename To>
bool staticConvert (const From& from, To& to)
{
    if constexpr (std::is_floating_point_v<From> && std::is_integral_v<To>)
    {
        if (std::isnan (from))
            return false;
        constexpr auto lo = (long double) std::numeric_limits<To>::lowest();
        constexpr auto hi = (long double) std::numeric_limits<To>::max();
        const auto v = (long double) from;
        if (v <= lo) { to = std::numeric_limits<To>::lowest(); return true; }
        if (v >= hi) { to = std::numeric_limits<To>::max(); return true; }
    }
    to = static_cast<To> (from);
    return true;
}
} // namespace detail

// static_cast in both directions; float to int truncates toward zero.
template <typename A, typename B>
class StaticCastConverter : public ValueConverter<A, B>
{
public:
    bool convert (const A& from, B& to) override { return detail::staticConvert (from, to); }
    bool convertBack (const B& from, A& to) override { return detail::staticConvert (from, to); }
};

// Copies the value unchanged in both directions.
template <typename T = float>
class NullValueConverter : public ValueConverter<T, T>
{
public:
    bool convert (const T& from, T& to) override { to = from; return true; }
    bool convertBack (const T& from, T& to) override { to = from; return true; }
};
} // namespace vantrel
