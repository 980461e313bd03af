# The tests that take longest, each with its seconds (the more of its time
# natively and under the sanitizers, roughly, on a machine to itself): ctest
# starts the costliest first when it runs tests side by side, so that none
# of them starts last and leaves the other processor idle at the end.  A
# fresh build has no times of its own to go by (ctest keeps them in
# Testing/Temporary/CTestCostData.txt), and a cost set here is taken in
# every run.  (Read by ctest after the discovered tests; a name that no test
# has any more is passed over.  The scripts' tests have theirs in
# CMakeLists.txt.)
set_tests_properties(
  WindowsZip.CaptureFeedsTheEncoderThroughTwoPipes
  PROPERTIES COST 80)
set_tests_properties(
  CrtLook.ShowFramesKeepTheirBrightness
  PROPERTIES COST 40)
set_tests_properties(
  WindowsZip.WindowShowsTheTitleUnderXvfb
  Keyframes.EachRestoredFarFromItRunsIntoTheNextExactly
  CaptureFile.LosslessDecodesToExactlyTheScaledFrames
  PROPERTIES COST 30)
set_tests_properties(
  ShowTime.KeysPostedFromAnyThreadAreStampedOnTheShowsThread
  CaptureProgram.CrtClipHoldsTheLookOfTheShowsFrames
  PROPERTIES COST 25)
set_tests_properties(
  ShowTime.KeyframesRestoredAnywhereGiveTheUninterruptedFramesAndSound
  WindowRuns.SeeksOnTheRealClockLandOnTheFramesOfTheirShowTime
  WindowsZip.WholeShowGivesTheLinuxFrameLog
  CaptureProgram.AClipTooBigToPostNamesTheQualityThatFits
  CaptureProgram.ShareHoldsTheVideoUnderTheChatsLimit
  PROPERTIES COST 20)
set_tests_properties(
  DebianPackage.UnpackedPackageRunsTheShowWithItsOwnData
  PROPERTIES COST 15)
