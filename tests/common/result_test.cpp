/*
 * Exercises Result through small functions that build on each other: sum_two unwraps two
 * parse_digit calls with TRY, and boxed lets check_even decide before it allocates. The tests then
 * read the value or the error that comes out at the end.
 */
#include "common/result.hpp"

#include <gtest/gtest.h>
#include <memory>
#include <string>

using kolvex::make_error;
using kolvex::Result;

namespace {

Result<int, std::string> parse_digit(char c)
{
    if (c < '0' || c > '9')
        return make_error(std::string("not a digit: ") + c);
    return c - '0';
}

Result<int, std::string> sum_two(char a, char b)
{
    // With 'x' and '3' the error "not a digit: x" leaves sum_two here.
    auto x = TRY(parse_digit(a));
    auto y = TRY(parse_digit(b));
    return x + y;
}

Result<void, std::string> check_even(int n)
{
    // A negative odd n gives -1, still non-zero, so -3 counts as odd too.
    if (n % 2)
        return make_error(std::string("odd"));
    return {};
}

Result<std::unique_ptr<int>, std::string> boxed(int n)
{
    TRY(check_even(n));
    return std::make_unique<int>(n);
}

}

TEST(Result, TryPassesTheFirstErrorOn)
{
    struct Case {
        char a, b;
        bool ok;
        int sum;
        std::string error;
    };
    for (auto const& c : std::initializer_list<Case> {
             { '2', '3', true, 5, "" }, { 'x', '3', false, 0, "not a digit: x" }, { '2', 'y', false, 0, "not a digit: y" } }) {
        auto r = sum_two(c.a, c.b);
        // Stops the test before value() or error() is asked of the wrong state.
        ASSERT_EQ(r.has_value(), c.ok) << c.a << c.b;
        if (c.ok)
            EXPECT_EQ(r.value(), c.sum);
        else
            EXPECT_EQ(r.error(), c.error);
    }
}

TEST(Result, VoidAndMoveOnlyValues)
{
    EXPECT_TRUE(check_even(2).has_value());
    EXPECT_EQ(check_even(3).error(), "odd");
    auto r = boxed(4);
    ASSERT_TRUE(r);
    // A unique_ptr cannot be copied, so it is moved out of r.
    EXPECT_EQ(*r.release_value(), 4);
    EXPECT_EQ(boxed(5).error(), "odd");
}

TEST(Result, DefaultMadeResultIsAnError)
{
    Result<int, std::string> r;
    EXPECT_TRUE(r.is_error());
    EXPECT_EQ(r.value_or(7), 7);
}
