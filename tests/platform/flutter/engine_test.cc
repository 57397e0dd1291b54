/*
 * Runs the desktop engine through its visible behaviour. Engine creation must refuse incomplete
 * application files. A method channel must deliver success, error and not-implemented answers and
 * report misuse on stderr. A scripted application must play its commands after the first frame and
 * record a transcript. The channel tests each get one headless engine from the ChannelBehaviour
 * fixture and reach it with CallMethod and SendRaw. The scripted test configures the run through
 * two environment variables, set before the controller starts and cleared afterwards.
 */
#include <connectivity_plus/connectivity_plus_windows_plugin.h>
#include <flutter/flutter_engine.h>
#include <flutter/flutter_view_controller.h>
#include <flutter/method_channel.h>
#include <flutter/standard_method_codec.h>
#include <gtest/gtest.h>
#include <livekit_client/live_kit_plugin.h>
#include <standin_channel_client.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using flutter::EncodableValue;
using flutter_standin::CallMethod;
using flutter_standin::ReplyKind;
using Result = std::unique_ptr<flutter::MethodResult<EncodableValue>>;
using Channel = flutter::MethodChannel<EncodableValue>;

// Shared by the fixture's channel and every CallMethod aimed at it.
constexpr char kChannel[] = "test/behaviour";

// Runs the message loop until pred holds or time runs out.
template <typename Pred>
bool PumpUntil(Pred pred, DWORD timeout_ms = 5000) {
  return flutter_standin::PumpMessagesUntil(pred, timeout_ms);
}

TEST(EngineStart, RefusesWhenAnApplicationFileIsMissing) {
  struct Case {
    const wchar_t* assets;
    const wchar_t* icu;
    const wchar_t* app;
  };
  // Each case breaks one path: a missing assets folder, ICU file or application library, a file
  // given as the assets folder, or no assets path at all.
  const Case cases[] = {
      {L"data\\no_assets", L"data\\icudtl.dat", L"data\\app.so"},
      {L"data\\flutter_assets", L"data\\no_icudtl.dat", L"data\\app.so"},
      {L"data\\flutter_assets", L"data\\icudtl.dat", L"data\\no_app.so"},
      {L"data\\icudtl.dat", L"data\\icudtl.dat", L"data\\app.so"},  // assets must be a folder
      {nullptr, L"data\\icudtl.dat", L"data\\app.so"},
  };
  for (const auto& c : cases) {
    FlutterDesktopEngineProperties properties = {};
    properties.assets_path = c.assets;
    properties.icu_data_path = c.icu;
    properties.aot_library_path = c.app;
    FlutterDesktopEngineRef engine = FlutterDesktopEngineCreate(&properties);
    EXPECT_EQ(engine, nullptr) << (c.assets ? "" : "no assets path");
    // Destroyed only if creation wrongly succeeded, so a failing case does not leave an engine
    // running into the next one.
    if (engine) FlutterDesktopEngineDestroy(engine);
  }
  // The same paths, all present, must succeed, which shows that each refusal above came from its
  // broken path.
  FlutterDesktopEngineProperties complete = {};
  complete.assets_path = L"data\\flutter_assets";
  complete.icu_data_path = L"data\\icudtl.dat";
  complete.aot_library_path = L"data\\app.so";
  FlutterDesktopEngineRef engine = FlutterDesktopEngineCreate(&complete);
  EXPECT_NE(engine, nullptr);
  FlutterDesktopEngineDestroy(engine);
}

TEST(EngineStart, ViewControllerHasNoEngineOrViewWithoutApplicationFiles) {
  flutter::FlutterViewController controller(100, 100, flutter::DartProject(L"missing_data"));
  EXPECT_EQ(controller.engine(), nullptr);
  EXPECT_EQ(controller.view(), nullptr);
}

// A running engine without a view, and one channel on it.
class ChannelBehaviour : public ::testing::Test {
 protected:
  // channel_ uses engine_'s messenger, so engine_ must stay declared before it, because members
  // are initialised in declaration order.
  ChannelBehaviour()
      : engine_(flutter::DartProject(L"data")),
        channel_(engine_.messenger(), kChannel, &flutter::StandardMethodCodec::GetInstance()) {}

  flutter::FlutterEngine engine_;
  Channel channel_;
};

TEST_F(ChannelBehaviour, AnswersReachTheCallerDecoded) {
  channel_.SetMethodCallHandler([](const auto& call, Result result) {
    if (call.method_name() == "ok") {
      result->Success(*call.arguments());
    } else if (call.method_name() == "fail") {
      result->Error("invalid_arguments", "Bad.");
    } else {
      result->NotImplemented();
    }
  });
  const EncodableValue map(flutter::EncodableMap{{EncodableValue("k"), EncodableValue(int64_t{1})}});
  auto reply = CallMethod(kChannel, "ok", map);
  EXPECT_EQ(reply.kind, ReplyKind::success);
  EXPECT_EQ(reply.value, map);
  reply = CallMethod(kChannel, "fail");
  EXPECT_EQ(reply.kind, ReplyKind::error);
  EXPECT_EQ(reply.code, "invalid_arguments");
  EXPECT_EQ(reply.message, "Bad.");
  EXPECT_TRUE(reply.details.IsNull());
  EXPECT_EQ(CallMethod(kChannel, "other").kind, ReplyKind::not_implemented);
  EXPECT_EQ(CallMethod("test/nobody", "ok").kind, ReplyKind::not_implemented);
}

TEST_F(ChannelBehaviour, ASecondAnswerIsReportedAndIgnored) {
  channel_.SetMethodCallHandler([](const auto&, Result result) {
    result->Success(EncodableValue(true));
    result->Error("late", "Too late.");
  });
  // Captured around the call so the duplicate-answer report can be compared exactly; only the
  // first answer reaches the caller.
  testing::internal::CaptureStderr();
  const auto reply = CallMethod(kChannel, "m");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(reply.kind, ReplyKind::success);
  EXPECT_EQ(reply.value, EncodableValue(true));
  EXPECT_EQ(err,
            "Error: Only one of Success, Error, or NotImplemented can be called, and it can be called exactly once. "
            "Ignoring duplicate result.\n");
}

TEST_F(ChannelBehaviour, AnUnansweredResultSendsAnEmptyAnswerAndWarns) {
  // Dropping the result unanswered yields an empty reply, read as not implemented, plus the
  // warning checked below.
  channel_.SetMethodCallHandler([](const auto&, Result) {});
  testing::internal::CaptureStderr();
  const auto reply = CallMethod(kChannel, "m");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(reply.kind, ReplyKind::not_implemented);
  EXPECT_EQ(err, "Warning: Failed to respond to a message. This is a memory leak.\n");
}

// The timer callback is a plain function pointer and cannot capture, so it reaches the kept result
// through this global.
Result* g_pending_result = nullptr;

TEST_F(ChannelBehaviour, AnAnswerGivenLaterFromTheMessageLoopArrives) {
  Result kept;
  g_pending_result = &kept;
  channel_.SetMethodCallHandler([&kept](const auto&, Result result) { kept = std::move(result); });
  // The helper pumps messages while it waits, so the timer gets to answer.
  const UINT_PTR timer = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    // Checked because the handler might not have stored a result yet when the timer fires.
    if (*g_pending_result) (*g_pending_result)->Success(EncodableValue("later"));
  });
  ASSERT_NE(timer, 0u);
  const auto reply = CallMethod(kChannel, "m");
  EXPECT_EQ(reply.kind, ReplyKind::success);
  EXPECT_EQ(reply.value, EncodableValue("later"));
}

TEST_F(ChannelBehaviour, ARemovedHandlerLeavesTheChannelUnhandled) {
  bool called = false;
  channel_.SetMethodCallHandler([&called](const auto&, Result result) {
    called = true;
    result->Success();
  });
  EXPECT_EQ(CallMethod(kChannel, "m").kind, ReplyKind::success);
  called = false;
  // Passing nullptr removes the handler; the call must then be answered without reaching the old
  // lambda.
  channel_.SetMethodCallHandler(nullptr);
  EXPECT_EQ(CallMethod(kChannel, "m").kind, ReplyKind::not_implemented);
  EXPECT_FALSE(called);
}

TEST_F(ChannelBehaviour, AnUndecodableCallIsReportedAndAnsweredNotImplemented) {
  bool called = false;
  channel_.SetMethodCallHandler([&called](const auto&, Result result) {
    called = true;
    result->Success();
  });
  // An int32 where the name belongs, a name with no arguments, an empty message, and a name whose
  // size runs past the end.
  const std::vector<std::vector<uint8_t>> messages = {{3, 1, 0, 0, 0, 0}, {7, 1, 'm'}, {}, {7, 200}};
  for (const auto& message : messages) {
    testing::internal::CaptureStderr();
    const auto reply = flutter_standin::SendRaw(kChannel, message);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(reply);
    // A reply arrives, but it is empty, which is how an unhandled call is answered on the wire.
    EXPECT_TRUE(reply->empty());
    EXPECT_EQ(err, std::string("Unable to construct method call from message on channel ") + kChannel + "\n");
  }
  EXPECT_FALSE(called);
}

TEST_F(ChannelBehaviour, CallsTowardsTheApplicationAreAnsweredNotImplemented) {
  bool not_implemented = false;
  // A call from the host towards the Dart side; only the not-implemented callback is given, and
  // the loop is pumped until that callback runs.
  channel_.InvokeMethod("hello", std::make_unique<EncodableValue>(1),
                        std::make_unique<flutter::MethodResultFunctions<EncodableValue>>(
                            nullptr, nullptr, [&not_implemented] { not_implemented = true; }));
  EXPECT_TRUE(PumpUntil([&] { return not_implemented; }));
}

std::string ReadFile(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// GetTempPathW returns the folder with a trailing backslash, so the name is appended directly.
std::wstring TempPath(const wchar_t* name) {
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  return std::wstring(folder) + name;
}

TEST(ScriptedApplication, PlaysTheScriptAfterTheFirstFrameAndWritesTheTranscript) {
  const std::wstring script_path = TempPath(L"zolmen_standin_test.script");
  const std::wstring transcript_path = TempPath(L"zolmen_standin_test.transcript");
  const std::wstring png_path = TempPath(L"zolmen_standin_test.png");
  // Removed first so that a picture left by an earlier run cannot satisfy the checks at the end.
  DeleteFileW(png_path.c_str());
  {
    std::ofstream script(std::filesystem::path(script_path), std::ios::binary);
    script << "# test\n"
              "call test/echo echo {\"k\": [1, 2L, \"x\"]}\n"
              "call test/echo fail\n"
              "call test/unknown m null\n"
              "raw test/echo 0300000000\n"
              "bogus line\n"
              "screenshot "
           << std::string(png_path.begin(), png_path.end())
           << "\n"
              "wait 20\n"
              "exit 7\n";
  }
  SetEnvironmentVariableW(L"ZOLMEN_STANDIN_SCRIPT", script_path.c_str());
  SetEnvironmentVariableW(L"ZOLMEN_STANDIN_TRANSCRIPT", transcript_path.c_str());

  flutter::DartProject project(L"data");
  // An empty argument and a UTF-8 one check that arguments pass through unchanged; the transcript
  // escapes the non-ASCII bytes.
  project.set_dart_entrypoint_arguments({"plain", "", "caf\xc3\xa9"});
  HWND top =
      CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(top, nullptr);
  int exit_code = -1;
  {
    flutter::FlutterViewController controller(320, 240, project);
    ASSERT_NE(controller.engine(), nullptr);
    ASSERT_NE(controller.view(), nullptr);
    // Counted before and after, because earlier tests in this process may have registered plug-ins
    // already.
    const size_t plugins_before = FlutterStandinRegisteredPluginCount();
    LiveKitPluginRegisterWithRegistrar(controller.engine()->GetRegistrarForPlugin("LiveKitPlugin"));
    ConnectivityPlusWindowsPluginRegisterWithRegistrar(
        controller.engine()->GetRegistrarForPlugin("ConnectivityPlusWindowsPlugin"));
    ASSERT_EQ(FlutterStandinRegisteredPluginCount(), plugins_before + 2);

    Channel echo(controller.engine()->messenger(), "test/echo", &flutter::StandardMethodCodec::GetInstance());
    echo.SetMethodCallHandler([](const auto& call, Result result) {
      if (call.method_name() == "echo") {
        result->Success(*call.arguments());
      } else {
        result->Error("bad", "No.");
      }
    });
    HWND view = controller.view()->GetNativeWindow();
    SetParent(view, top);
    MoveWindow(view, 0, 0, 320, 240, TRUE);
    int frames = 0;
    // The host is shown only once the first frame is ready, and exactly one call is expected.
    controller.engine()->SetNextFrameCallback([&frames, top] {
      ++frames;
      ShowWindow(top, SW_SHOWNORMAL);
    });
    controller.ForceRedraw();

    MSG msg;
    // Ten seconds for the script to run and post its exit; on timeout exit_code stays -1 and the
    // check below fails.
    const ULONGLONG deadline = GetTickCount64() + 10000;
    for (;;) {
      if (GetTickCount64() > deadline) break;
      if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // Sleeps at most 10 ms or until input arrives, so the deadline is still checked often.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        continue;
      }
      if (msg.message == WM_QUIT) {
        // The script's exit command ends the loop through WM_QUIT, whose wParam carries its code.
        exit_code = static_cast<int>(msg.wParam);
        break;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    EXPECT_EQ(frames, 1);
  }
  DestroyWindow(top);
  SetEnvironmentVariableW(L"ZOLMEN_STANDIN_SCRIPT", nullptr);
  SetEnvironmentVariableW(L"ZOLMEN_STANDIN_TRANSCRIPT", nullptr);
  EXPECT_EQ(exit_code, 7);

  std::istringstream transcript(ReadFile(transcript_path));
  std::vector<std::string> lines;
  for (std::string line; std::getline(transcript, line);) lines.push_back(line);
  // At least the fixed lines plus two plug-ins; the whole transcript is printed on failure.
  ASSERT_GE(lines.size(), 17u) << ReadFile(transcript_path);
  EXPECT_EQ(lines[0], "entrypoint main");
  EXPECT_EQ(lines[1], "arguments 3");
  EXPECT_EQ(lines[2], "argument \"plain\"");
  EXPECT_EQ(lines[3], "argument \"\"");
  EXPECT_EQ(lines[4], "argument \"caf\\xc3\\xa9\"");
  // Earlier tests may have registered plug-ins too; ours are the last two.
  size_t at = 5;
  ASSERT_EQ(lines[at].rfind("plugins ", 0), 0u);
  const size_t plugin_count = std::stoul(lines[at].substr(8));
  at += plugin_count;
  EXPECT_EQ(lines[at - 1], "plugin LiveKitPlugin");
  EXPECT_EQ(lines[at], "plugin ConnectivityPlusWindowsPlugin");
  ++at;
  EXPECT_EQ(lines[at++].rfind("script \"", 0), 0u);
  // The script error comes before the results of the earlier lines, so the whole script is checked
  // before any command runs.
  EXPECT_EQ(lines[at++], "script_error line 6: unknown command \"bogus\"");
  EXPECT_EQ(lines[at++], "call test/echo echo {\"k\": [1, 2L, \"x\"]} => success {\"k\": [1, 2L, \"x\"]}");
  EXPECT_EQ(lines[at++], "call test/echo fail null => error \"bad\" \"No.\" null");
  EXPECT_EQ(lines[at++], "call test/unknown m null => not_implemented");
  EXPECT_EQ(lines[at++], "raw test/echo 0300000000 => not_implemented");
  EXPECT_EQ(lines[at++].rfind("screenshot ", 0), 0u);
  EXPECT_EQ(lines[at++], "wait 20");
  EXPECT_EQ(lines[at++], "exit 7");

  const std::string png = ReadFile(png_path);
  ASSERT_GT(png.size(), 8u);
  // PNG files start with one non-text byte followed by the letters PNG.
  EXPECT_EQ(png.substr(1, 3), "PNG");
  DeleteFileW(script_path.c_str());
  DeleteFileW(transcript_path.c_str());
  DeleteFileW(png_path.c_str());
}

}  // namespace
