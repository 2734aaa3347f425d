#pragma once
// A port on 127.0.0.1 where nothing listens: bound once to learn a free number, then closed.
int closedPort();
