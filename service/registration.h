// What the service puts right about its own registration each time it starts, so that a bare installation is as safe
// and as readable as an installer's would be.
#pragma once

// Lets only LocalSystem and the administrators send the service its own controls. A service is created with a
// descriptor that grants them to every user who signs in, and control 200 ends every user's copy of the application
// for good. False when the descriptor could not be set.
bool limit_own_controls();

// Names this program as the file that holds the texts of the service's events, as the event viewer needs it to.
void register_event_source();
