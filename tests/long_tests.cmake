# The tests that take longest, each with its seconds: ctest starts the
# costliest first when it runs tests side by side, so that none of them
# starts last and leaves the other processor idle at the end.  A fresh build
# has no times of its own to go by (ctest keeps them in
# Testing/Temporary/CTestCostData.txt), and a cost set here is taken in every
# run.  The figures are the sanitizer build's, where the order matters most;
# the Windows zip's tests run natively only.  (Read by ctest after the
# discovered tests; a name that no test has any more is passed over.)
set_tests_properties(
  CrtLook.ShowFramesKeepTheirBrightness
  PROPERTIES COST 40)
set_tests_properties(
  Keyframes.EachRestoredFarFromItRunsIntoTheNextExactly
  ShowTime.KeysPostedFromAnyThreadAreStampedOnTheShowsThread
  WindowsZip.CaptureFeedsTheEncoderThroughTwoPipes
  PROPERTIES COST 25)
set_tests_properties(
  ShowTime.KeyframesRestoredAnywhereGiveTheUninterruptedFramesAndSound
  WindowRuns.SeeksOnTheRealClockLandOnTheFramesOfTheirShowTime
  CaptureFile.LosslessDecodesToExactlyTheScaledFrames
  WindowsZip.WholeShowGivesTheLinuxFrameLog
  PROPERTIES COST 20)
