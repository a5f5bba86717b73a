// Threads kept between parallel loops. Starting a thread for every loop cost
// about a millisecond a loop on 15 cores (the stacks' pages made and freed
// again), and a study's run makes dozens of loops.
#pragma once

#include <functional>

struct WorkerTeamState;

// One loop on the team: start() hands task(w) for w = 1..helpers to the
// team's threads; the caller does its own part, then wait(). start() is
// refused (false, nothing ran) while another loop holds the team, or on one
// of its threads (a loop inside a loop): the caller starts threads of its
// own then. helpers() may be fewer than asked where the system gave fewer
// threads; the caller does the rest.
class WorkerTeamLoop {
 public:
  WorkerTeamLoop() = default;
  WorkerTeamLoop(const WorkerTeamLoop&) = delete;
  WorkerTeamLoop& operator=(const WorkerTeamLoop&) = delete;
  ~WorkerTeamLoop() { wait(); }

  bool start(int helpers, const std::function<void(int)>& task);
  int helpers() const { return helpers_; }
  // Returns once every task handed out has returned; the team is free again.
  void wait();

 private:
  WorkerTeamState* team_ = nullptr;
  int helpers_ = 0;
};

// Ends the team's threads (a later loop starts them again): for a library
// about to be unloaded from its host process.
void stopWorkerTeam();
