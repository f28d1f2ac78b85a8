/*
 * Assembles the test page script as one JavaScript string. kPrelude opens a function that captures
 * builtins and shared state. BuildPerfTestScript appends one timed closure per table entry.
 * kHandler installs the three globals, then closes and calls that function. The pieces form one
 * balanced function expression only when joined in this order, and the test closures and the
 * handler share its locals (tests, names, keep, now).
 */
#include "QZLauncherCEF/cefclient/renderer/perf_tests.h"

#include "QZLauncherCEF/cefclient/browser/page_call.h"

namespace client {
namespace renderer {

namespace {

// What the tests share, taken when the context is created, before any page script runs, so that
// a page cannot swap the clock or the constructors underneath them.
constexpr const char kPrelude[] = R"JS((function () {
  'use strict';
  var global = globalThis;
  if (Object.getOwnPropertyDescriptor(global, 'RunPerfTest')) return;  // once per context
  var defineProperty = Object.defineProperty, create = Object.create, apply = Reflect.apply;
  var floor = Math.floor, isInteger = Number.isInteger, evaluate = eval;
  var ErrorType = Error, DateType = Date, ArrayType = Array;
  var EventType = Event, EventTargetType = EventTarget;
  var now = performance.now.bind(performance);  // the page's monotonic millisecond clock
  // Every iteration's result goes into a ring of slots that is handed on once the clock has
  // stopped: the script engine cannot drop an operation whose result outlives the loop, so each
  // figure measures its operation (and one slot store), not an empty loop.
  var kResultSlots = 1024;
  var keep;  // the last run's results, released by the next run
  // The handler behind the test functions and the event listener: does nothing.
  function handler() {}
  // The accessor keeps the last value set through it and returns it.
  var accessor = { value: undefined };
  function WithAccessor() {}
  defineProperty(WithAccessor.prototype, 'name', {
    get: function () { return accessor.value; },
    set: function (value) { accessor.value = value; }
  });
  var tests = create(null), names = [];
)JS";

// Serves all three globals. PerfTestReturnValue with no arguments gives 1; with one integer it
// gives that case's value, so 7 gives 'Hello, world!', 10 throws 'Not implemented' and 11 throws
// 'Not supported'; with a non-integer such as 1.5, or with two arguments, it gives undefined.
// GetPerfTests gives [name, iterations] pairs in table order.
constexpr const char kHandler[] = R"JS(
  function returnValue(args) {
    if (args.length === 0) return 1;
    var type = args[0];
    if (args.length !== 1 || !isInteger(type)) return undefined;
    switch (type) {
      case 0: return undefined;
      case 1: return null;
      case 2: return true;
      case 3: return 1;
      case 4: return 1;
      case 5: return 1.234;
      case 6: return new DateType();
      case 7: return 'Hello, world!';
      case 8: return {};
      case 9: return new ArrayType(8);
      case 10: throw new ErrorType('Not implemented');
      default: throw new ErrorType('Not supported');
    }
  }
  function runPerfTest(functionName, args) {
    if (functionName === 'GetPerfTests') {
      var list = [];
      for (var k = 0; k < names.length; ++k) list[k] = [names[k], tests[names[k]].iterations];
      return list;
    }
    if (functionName === 'RunPerfTest') {
      // Only a name from the table runs, with the table's count; anything else runs nothing.
      if (args.length !== 1 || typeof args[0] !== 'string') {
        throw new ErrorType('Invalid function parameters');
      }
      var name = args[0];
      if (!(name in tests)) throw new ErrorType('Unknown test: ' + name);
      var test = tests[name];
      return test.run(test.iterations);
    }
    return returnValue(args);
  }
  function readOnly(functionName, fn) {
    defineProperty(global, functionName,
                   { value: fn, writable: false, enumerable: true, configurable: false });
  }
  readOnly('GetPerfTests', function GetPerfTests() { return runPerfTest('GetPerfTests', arguments); });
  readOnly('RunPerfTest', function RunPerfTest() { return runPerfTest('RunPerfTest', arguments); });
  readOnly('PerfTestReturnValue',
           function PerfTestReturnValue() { return runPerfTest('PerfTestReturnValue', arguments); });
})();
)JS";

}  // namespace

const std::vector<PerfTest>& GetPerfTests() {
  // A function-local static, built once on the first call and shared by reference afterwards; each
  // entry's position becomes its index in the generated names array.
  static const std::vector<PerfTest> tests = [] {
    const std::int64_t n = kPerfTestIterations;
    // Setup and operation are pasted verbatim into the script, so they may use only the prelude's
    // captured names (DateType, ArrayType, handler, apply, evaluate, WithAccessor,
    // EventTargetType, EventType, global) and their own vars.
    return std::vector<PerfTest>{
        {"V8NullCreate", "", "null", n},
        {"V8BoolCreate", "", "true", n},
        {"V8IntCreate", "", "-5", n},
        {"V8UIntCreate", "", "10", n},
        {"V8DoubleCreate", "", "12.432", n},
        {"V8DateCreate", "var time = DateType.now();", "new DateType(time)", n},
        {"V8StringCreate", "", "'test string'", n},
        {"V8ArrayCreate", "", "new ArrayType(1)", n},
        {"V8ArraySetValue", "var array = new ArrayType(1);", "array[0] = true", n},
        {"V8ArrayGetValue", "var array = [true];", "array[0]", n},
        {"V8FunctionCreate", "", "function name() { return handler(); }", n},
        {"V8FunctionExecute", "var fn = function name() { return handler(); };", "fn()", n},
        {"V8FunctionExecuteWithContext",
         "var fn = function name() { return handler(); }, noArguments = [];",
         "apply(fn, global, noArguments)", n},
        {"V8ObjectCreate", "", "{}", n},
        {"V8ObjectCreateWithAccessor", "", "new WithAccessor()", n},
        {"V8ObjectSetValue", "var object = {};", "object.name = true", n},
        {"V8ObjectGetValue", "var object = { name: true };", "object.name", n},
        {"V8ObjectSetValueWithAccessor", "var object = new WithAccessor();", "object.name = true", n},
        {"V8ObjectGetValueWithAccessor", "var object = new WithAccessor(); object.name = true;",
         "object.name", n},
        // The engine enters the listener's context to run it and leaves it afterwards.
        {"V8ContextEnterExit",
         "var target = new EventTargetType(), event = new EventType('perf');"
         " target.addEventListener('perf', handler);",
         "target.dispatchEvent(event)", n},
        {"V8ContextEval", "", "evaluate('var i = 0;')", n},
    };
  }();
  return tests;
}

std::string BuildPerfTestScript(const std::vector<PerfTest>& tests) {
  std::string script = kPrelude;
  for (size_t index = 0; index < tests.size(); ++index) {
    const PerfTest& test = tests[index];
    // The escaped name sits in a single-quoted literal that serves both as the names entry and as
    // the key in the prototype-less tests object.
    const std::string name = "'" + EscapeJavaScriptString(test.name) + "'";
    // One closure per test, so that the engine compiles each loop on its own.
    script += "  names[" + std::to_string(index) + "] = " + name + ";\n";
    script += "  tests[" + name + "] = { iterations: " + std::to_string(test.iterations) +
              ", run: function (iterations) {\n";
    // Setup runs inside the closure on every RunPerfTest call, so its vars are private to this
    // test and rebuilt on each run, before the clock starts.
    script += "    " + std::string(test.setup) + "\n";
    script += "    var results = new ArrayType(kResultSlots).fill(0);\n";
    script += "    var start = now();\n";
    // Masking n with kResultSlots - 1 wraps only because 1024 is a power of two: n = 1500 stores
    // into slot 1500 & 1023 = 476, and 100000 iterations cycle the ring nearly 98 times.
    script += "    for (var n = 0; n < iterations; ++n) { results[n & (kResultSlots - 1)] = (" +
              std::string(test.operation) + "); }\n";
    script += "    var end = now();\n";
    script += "    keep = results;  // read on, by nobody but the next run, which lets it go\n";
    // Whole milliseconds rounded down: a 12.7 ms run returns 12, and a run under 1 ms returns 0.
    script += "    return floor(end - start);\n";
    script += "  } };\n";
  }
  // Must come after every test entry, since it closes the prelude's function.
  script += kHandler;
  return script;
}

}  // namespace renderer
}  // namespace client
