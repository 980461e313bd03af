# The tests that take longest, each with its seconds (the more of its time
# natively and under the sanitizers, roughly, on a machine to itself): ctest
# starts the costliest first when it runs tests side by side, so that none
# of them starts last and leaves the other processor idle at the end.  A
# fresh build has no times of its own to go by (ctest keeps them in
# Testing/Temporary/CTestCostData.txt), and a cost set here is taken in
# every run.  (Read by ctest after the discovered tests.  ctest passes over
# a name that no test has, so a test renamed would lose its cost unseen:
# such a name is warned of here.  The scripts' tests have theirs in
# CMakeLists.txt, where cmake refuses a name it does not know.)

# Every test Google Test's discovery listed: each test program's list,
# test_NAME_TESTS, from the files included before this one.
set(zax_discovered "")
get_cmake_property(zax_variables VARIABLES)
foreach(zax_variable IN LISTS zax_variables)
  if(zax_variable MATCHES "^test_.*_TESTS$")
    list(APPEND zax_discovered ${${zax_variable}})
  endif()
endforeach()

# zax_cost(SECONDS NAME...): each named test costs SECONDS.
function(zax_cost seconds)
  foreach(name IN LISTS ARGN)
    list(FIND zax_discovered "${name}" at)
    if(at EQUAL -1)
      message(WARNING "tests/long_tests.cmake: no test is named ${name} (renamed or "
                      "removed?): its cost of ${seconds} s is lost")
    endif()
  endforeach()
  set_tests_properties(${ARGN} PROPERTIES COST ${seconds})
endfunction()

zax_cost(80
  WindowsZip.CaptureFeedsTheEncoderThroughTwoPipes)
zax_cost(40
  CrtLook.ShowFramesKeepTheirBrightness)
zax_cost(30
  WindowsZip.WindowShowsTheTitleUnderXvfb
  Keyframes.EachRestoredFarFromItRunsIntoTheNextExactly
  CaptureFile.LosslessDecodesToExactlyTheScaledFrames)
zax_cost(25
  ShowTime.KeysPostedFromAnyThreadAreStampedOnTheShowsThread
  CaptureProgram.CrtClipHoldsTheLookOfTheShowsFrames)
zax_cost(20
  ShowTime.KeyframesRestoredAnywhereGiveTheUninterruptedFramesAndSound
  WindowRuns.SeeksOnTheRealClockLandOnTheFramesOfTheirShowTime
  WindowsZip.WholeShowGivesTheLinuxFrameLog
  CaptureProgram.AClipTooBigToPostNamesTheQualityThatFits
  CaptureProgram.ShareHoldsTheVideoUnderTheChatsLimit)
zax_cost(15
  DebianPackage.UnpackedPackageRunsTheShowWithItsOwnData)
