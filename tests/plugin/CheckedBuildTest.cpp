#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

namespace lumiro
{
namespace
{
// Keeps what the framework logs while it lives, so that the assertion below
// reaches no output the test run would fail on.
class CapturedLog : public juce::Logger
{
  public:
    CapturedLog() : previous(juce::Logger::getCurrentLogger())
    {
        juce::Logger::setCurrentLogger(this);
    }
    ~CapturedLog() override { juce::Logger::setCurrentLogger(previous); }

    void logMessage(const juce::String& message) override { text << message << "\n"; }
    juce::String text;

  private:
    juce::Logger* previous;
};
} // namespace

// The test command builds the optimised code with the framework's assertions
// live: one that fails inside the framework's compiled library is logged, and
// every test fails on that line. (Debug builds stop there instead.)
TEST(CheckedBuild, AFrameworkAssertionFailsLoudlyInTheTestBuild)
{
#if JUCE_LOG_ASSERTIONS
    CapturedLog log;
    // A file made from a relative path is a caller's mistake the framework
    // asserts on.
    const juce::File relative("relative/path");
    juce::ignoreUnused(relative);
    EXPECT_TRUE(log.text.contains("JUCE Assertion failure")) << log.text;
#else
    GTEST_SKIP() << "this build does not log the framework's assertions";
#endif
}

} // namespace lumiro
