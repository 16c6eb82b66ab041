// How a stand-in answers the rig at the moment the rig chooses: the rig writes a number into a file, and the stand-in,
// which looks at the file over and over, answers each new number once.
#pragma once

#include <cstdio>
#include <string>

#ifndef _WIN32
#include <pthread.h>
#include <signal.h>
#endif

// Calls `answer` with each number that appears in the file, until it answers (returns true); waits with `pause`.
template <typename Answer, typename Pause>
[[noreturn]] void answer_each_number(const std::string &path, Pause pause, Answer answer)
{
    for (long answered = 0;; pause()) {
        long number = 0;
        FILE *asked = fopen(path.c_str(), "r");
        if (!asked)
            continue;
        const bool read = fscanf(asked, "%ld", &number) == 1;
        fclose(asked);
        if (read && number != answered && answer(number))
            answered = number;
    }
}

#ifndef _WIN32
// Starts a detached thread of the Unix side that blocks every signal, which Wine would otherwise deliver to a thread
// that it does not know.
inline void start_unix_thread(void *(*run)(void *), void *argument)
{
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    pthread_t thread;
    pthread_create(&thread, nullptr, run, argument);
    pthread_detach(thread);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}
#endif
