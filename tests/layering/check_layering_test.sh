#!/usr/bin/env bash
# The layering check against one-file trees: each row writes a file with one include into a fresh
# tree, runs the check over it and expects it to pass, or to fail naming the file and the include.
#
#   check_layering_test.sh <path of scripts/check-layering.sh>
set -uo pipefail
check="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
# file in the tree | the include it holds | expected result
while IFS='|' read -r file include expected; do
  file=$(echo "$file" | xargs); include=$(echo "$include" | xargs); expected=$(echo "$expected" | xargs)
  [[ -z "$file" || "$file" == \#* ]] && continue
  tree="$work/tree"
  rm -rf "$tree"
  mkdir -p "$tree/$(dirname "$file")"
  printf '#include <vector>\n#include "%s"\n' "$include" >"$tree/$file"
  output=$("$check" "$tree" 2>&1)
  status=$?
  if [[ "$expected" == pass && $status -ne 0 ]]; then
    echo "FAIL: $file including $include was refused: $output"
    failures=$((failures + 1))
  elif [[ "$expected" == fail ]]; then
    if [[ $status -ne 1 ]]; then
      echo "FAIL: $file including $include passed (status $status): $output"
      failures=$((failures + 1))
    elif [[ "$output" != *"$file:2: includes \"$include\""* ]]; then
      echo "FAIL: $file including $include: the report does not name it: $output"
      failures=$((failures + 1))
    fi
  fi
done <<'CASES'
# a layer above, or a neighbour it never stands on
Platform/linux/Clock_linux.cc       | Foundation/StringUtil.h                     | fail
Foundation/StringUtil.cc            | QZLauncherCEF/environment/PatchLog.h        | fail
QZLauncherCEF/environment/Config.h  | Foundation/QZHash.h                         | fail
QZPatcherLib/QZPatchFlow.cc         | QZLauncherCEF/cefclient/browser/page_call.h | fail
QZLauncherCEF/engine/qt/QtEngine.cc | QZLauncherCEF/cefclient/browser/util_win.h  | fail
QZLauncherCEF/engine/Engine.cc      | QZPatcherLib/QZPatchFlow.h                  | fail
QZLauncherCEF/engine/qt/QtEngine.cc | QZLauncherCEF/environment/LauncherConfig.h  | fail
QZLauncherCEF/engine/Engine.cc      | QZLauncherCEF/engine/qt/QtEngine.h          | fail
QZLauncherCEF/cefclient/browser/x.cc| QZLauncherCEF/cefclient/qt/qt_window.h      | fail
QZLauncherCEF/cefclient/browser/x.cc| QZLauncherCEF/engine/qt/QtEngine.h          | fail
QZLauncherCEF/cefclient/renderer/r.cc| QZLauncherCEF/cefclient/launcher/l.h       | fail
QZLauncherCEF/cefclient/browser/osr_qt/o.cc| QZLauncherCEF/cefclient/launcher/l.h | fail
# the stand-ins' code is never linked into the engine or the shell, nor their tests' helpers
QZPatcherLib/QZPatcherUtilApply.cc  | StandIns/expapply/ExpPatchFormat.h          | fail
QZLauncherCEF/cefclient/browser/x.cc| StandIns/expapply/CommitJournal.h           | fail
QZLauncherCEF/cefclient/browser/x.cc| QZLauncherCEF/engine/fake/FakeEngine.h      | fail
QZLauncherCEF/engine/qt/QtBrowser.cc| QZLauncherCEF/engine/fake/FakeEngine.h      | fail
QZLauncherCEF/cefclient/launcher/m.cc| QZLauncherCEF/engine/fake/FakeOsrHost.h     | fail
QZLauncherCEF/cefclient/browser/x.cc| StandIns/auth/AuthComponent.h               | fail
QZLauncherCEF/engine/Engine.cc      | StandIns/auth/AuthComponentApi.h            | fail
bench/OsrBench.cc                   | tests/engine_qt/QtTestSupport.h             | fail
tools/qzdemotree.cc                 | tests/support/FlowTestBase.h                | fail
bench/FixtureBench.cc               | tests/support/PlatformFakes.h               | fail
tools/fixtures/GameContent.cc       | QZPatcherLib/QZPatchFlow.h                  | fail
# what each may include
Foundation/FileUtil.cc              | Platform/TextCodec.h                        | pass
QZPatcherLib/QZDirDiffGuard.h       | StandIns/expapply/CommitJournal.h           | pass
QZPatcherLib/QZPatcherUtilApply.cc  | StandIns/expapply/ExpApply.h                | pass
QZLauncherCEF/cefclient/browser/x.cc| QZPatcherLib/QZPatcherMessageQueue.h        | pass
QZLauncherCEF/engine/fake/Fake.cc   | QZLauncherCEF/engine/Engine.h               | pass
QZLauncherCEF/engine/qt/QtEngine.cc | QZLauncherCEF/engine/Engine.h               | pass
QZLauncherCEF/cefclient/browser/x.cc| StandIns/auth/AuthComponentApi.h            | pass
QZLauncherCEF/cefclient/browser/osr_qt/o.cc| QZLauncherCEF/engine/qt/QtEngine.h  | pass
QZLauncherCEF/cefclient/qt/w.cc     | QZLauncherCEF/cefclient/browser/util_win.h  | pass
QZLauncherCEF/cefclient/launcher/m.cc| QZLauncherCEF/cefclient/browser/osr_qt/o.h | pass
bench/OsrBench.cc                   | tools/fixtures/XvfbDisplay.h                | pass
tools/fixtures/PackFixture.h        | QZPatcherLib/MetaDataPackageDesc.h          | pass
tests/cefclient/ShellTest.cc        | QZLauncherCEF/engine/fake/FakeEngine.h      | pass
Platform/TextCodec.cc               | patch.h                                     | pass
CASES

if ((failures > 0)); then
  echo "$failures case(s) failed"
  exit 1
fi
echo "every case behaved"
