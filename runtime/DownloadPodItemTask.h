// Downloads the enclosure of one podcast episode into its channel's folder under the podcast
// folder and marks the episode downloaded.
#pragma once

#include "acquisition/HttpRequest.h"
#include "runtime/BackgroundTask.h"

class PodChannel;
class PodItem;

class DownloadPodItemTask : public BackgroundTask, private IDownloadNotifier {
public:
    // The creator (the podcast service) sets the target, queues, publishes and locks the episode.
    DownloadPodItemTask();
    // Unlocks and unpublishes the episode.
    ~DownloadPodItemTask() override;

    int Execute() override;
    // Stops the transfer in whatever phase it is (connecting, with or without a known length),
    // then cancels the task.
    void Cancel() override;
    // Stores the episode's data state and waits until the UI has handled it.
    void SetDownloadState(int state);
    // The name in the channel's folder that a download of the episode would write now: the name
    // its link gives, or a distinct one when that is another episode's file.
    static std::u16string GetDownloadFileName(const PodItem& episode, const PodChannel& channel);
    // Removes the partial files (PartialDownloadPath) in the podcast folder and its channel folders.
    // Only for start-up, before any download runs: each one is then what a download was writing when
    // the program ended, and no download resumes one (each writes its file anew).
    static void RemoveLeftoverPartialFiles();

private:
    // Progress of the transfer (states 2 to 6): posted, so the download never waits for the UI.
    void StoreProgressState(Data& item, int32_t state) override;
    // Stores the state where the UI reads it; false when the target is no episode.
    bool StoreEpisodeState(int state);
    // The file name the episode downloads to, held for this download until it ends.
    std::u16string ClaimFileName(PodItem& episode, const PodChannel& channel, const std::u16string& folder);
    // Runs the transfer; the episode's end state.
    int Download(PodItem& episode, const PodChannel& channel, const std::u16string& folder);

    CHttpRequest request_;
};
