// What a screen reader gets of the run log (RunLogView, which paints its rows itself): a list
// whose items are the rows, each named by its text, with its place on the screen, the current
// one focused and the selected one selected. Installed once for the program (Install); Qt asks
// for it when an assistive technology looks at a run log. User-interface thread only.
#pragma once

namespace RunLogAccessible {

// Makes Qt's accessibility ask this unit for the interface of every RunLogView.
void Install();

}  // namespace RunLogAccessible
