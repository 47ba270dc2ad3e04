// The settle detector's phrase bank: the built-in text of questions to oneself (Q), take-backs
// (S) and weak cues (W), one phrasing per line. Reviewed data; its counts are checked by a test.
#include "dictation/guard/settle_phrases.h"

namespace vireth::guard {

const std::string_view kSettlePhraseBankText = R"bank(# The settle detector's phrase bank (in guard/settle). One phrasing per line:
#   Q|...  a question to oneself ("what's it called"): flagged unless it sits in
#          the dictation's last sentence and that sentence is a question
#          (a genuine question to the reader), or nothing follows it.
#   S|...  a take-back or thinking aloud: flagged on its own.
#   W|...  a weak cue ("actually", "sorry", "no"): flagged only at a clause
#          break with a replacement after it (a value, "let's do…", a restart).
# Matching is loose: apostrophes and case are ignored, and phrases of 3+ words
# also match with one word misheard, one extra word, or (4+ words) one small
# word missing. Reported speech ("he said scratch that") is never flagged.
# English from the US, UK, Ireland, Nigeria, Ghana, India, Australia, South
# Africa and the Caribbean, plus Nigerian Pidgin.

# --- Questions to oneself: the word, the name -------------------------------
Q|what's it called
Q|what is it called
Q|what was it called
Q|what's it called again
Q|what's it cold
Q|what's it call
Q|what's a called
Q|what's the cold
Q|what you call am
Q|what is it called again
Q|what's that called
Q|what is that called
Q|what's this called
Q|what's that thing called
Q|what's the thing called
Q|what do you call it
Q|what do you call that
Q|what do you call them
Q|what do you call this
Q|what do they call it
Q|what do they call that
Q|what do we call it
Q|what do we call that
Q|what did they call it
Q|what you call it
Q|what you call that
Q|what to call it
Q|how do you call it
Q|how do they call it
Q|how do you call that
Q|what's the word
Q|what is the word
Q|what was the word
Q|what's the word i'm looking for
Q|what's the right word
Q|what's the other word
Q|what's the term
Q|what's the phrase
Q|what's the word for it
Q|what's the name
Q|what is the name
Q|what was the name
Q|what's the name again
Q|what's his name
Q|what's her name
Q|what was his name
Q|what was her name
Q|what's their name
Q|what's the place called
Q|what's that place called
Q|what's the guy's name
Q|who's that guy
Q|what's his face
Q|what's her face
Q|what's it again
Q|what was it again
Q|what's the thing
Q|what's the other one
Q|what's that one
Q|you know the thing
Q|you know that thing
Q|whatchamacallit
Q|thingamajig
Q|thingamabob
Q|what's it called na
Q|what is it called no
Q|what is that called na
Q|how to say
Q|how to say it
Q|how to put it
Q|what to say
Q|how do you say it
Q|how do you say
# --- Questions to oneself: what am I saying --------------------------------
Q|what am i saying
Q|what am i even saying
Q|what am i talking about
Q|what am i even talking about
Q|what am i on about
Q|what am i going on about
Q|what am i rabbiting on about
Q|what was i saying
Q|what was i going to say
Q|what was i gonna say
Q|what was i about to say
Q|what was i talking about
Q|what was i even talking about
Q|what was i thinking
Q|what am i thinking
Q|what was i on about
Q|where was i
Q|where was i going with this
Q|where was i going with that
Q|where am i going with this
Q|what do i mean
Q|you know what i mean
Q|what do i want to say
Q|what am i trying to say
Q|how do i put this
Q|how should i put this
Q|how do i put it
Q|how should i put it
Q|how can i put it
Q|how can i put this
Q|how do i say this
Q|how should i say this
Q|how do i say it
Q|how should i say it
Q|how can i say this
Q|how shall i put it
Q|how do i explain this
Q|what else
Q|what else did i want to say
Q|what's the point i'm making
# --- Nigerian Pidgin and West African questions to oneself -----------------
Q|wetin i dey talk
Q|wetin i dey talk sef
Q|wetin i dey even talk
Q|wetin i dey yarn
Q|wetin i dey say
Q|wetin i talk sef
Q|wetin i wan talk
Q|wetin i wan talk sef
Q|na wetin i dey talk
Q|which one i dey talk
Q|wetin dem dey call am
Q|wetin dem dey call that thing
Q|wetin dem dey call that place
Q|how dem dey call am
Q|wetin be the name
Q|wetin be im name
Q|wetin be that thing
Q|wetin be the thing
Q|abi wetin dem dey call am
Q|wetin be dat
Q|what do they call it again sef
# --- Take-backs --------------------------------------------------------------
S|scratch that
S|scratch all that
S|scratch it
S|scratch the last part
S|scratch the last bit
S|scrub that
S|scrap that
S|scrap it
S|never mind
S|nevermind
S|never mind that
S|never mine
S|scratch dat
S|scratch dad
S|never mind me
S|forget that
S|forget it
S|forget all that
S|forget what i said
S|forget i said that
S|forget the last part
S|ignore that
S|ignore me
S|ignore what i just said
S|ignore what i said
S|ignore the last part
S|ignore the last bit
S|disregard that
S|disregard what i said
S|delete that
S|strike that
S|strike that from the record
S|cancel that
S|cancel it
S|take that back
S|i take that back
S|i take it back
S|let me take that back
S|let me rephrase
S|let me rephrase that
S|let me rephrase this
S|let me see how to put this
S|let me think for a moment
S|that's not what i wanted to say
S|let me reword that
S|let me say that again
S|let me say it again
S|let me start again
S|let me start over
S|let me start that again
S|let me try again
S|let me try that again
S|let me restart
S|let me back up
S|start again
S|start over
S|starting over
S|let me put it another way
S|let me put it this way
S|let me put that another way
S|let me correct that
S|let me correct myself
S|let me fix that
S|correct that
S|i stand corrected
S|i misspoke
S|i misspoke there
S|slip of the tongue
S|i said that wrong
S|i got that wrong
S|i got it wrong
S|that came out wrong
S|that's wrong
S|that is wrong
S|that's not right
S|that is not right
S|that's not what i meant
S|that's not what i mean
S|that is not what i meant
S|not what i meant
S|i didn't mean that
S|i don't mean that
S|i meant to say
S|i mean to say
S|what i meant was
S|what i mean is
S|what i'm trying to say is
S|what i'm saying is
S|on second thought
S|on second thoughts
S|second thoughts
S|come to think of it
S|now that i think about it
S|now that i think of it
S|on reflection
S|wait a minute
S|wait a second
S|wait a sec
S|wait wait
S|no wait
S|no no wait
S|no no no
S|no no
S|nah wait
S|nah actually
S|yeah nah
S|actually no
S|actually wait
S|actually scratch that
S|sorry sorry
S|sorry i mean
S|sorry i meant
S|sorry i mean to say
S|i mean no
S|no i mean
S|or should i say
S|i should say
S|or rather
S|make that
S|change that to
S|change it to
S|you know what scratch that
S|you know what never mind
S|you know what forget it
S|you know what
S|my bad
S|my mistake
S|oops
S|whoops
S|oh shoot
S|oh shit
S|oh crap
S|oh snap
S|oh dear
S|oh my god
S|oh my gosh
S|oh boy
S|oh man
S|dang it
S|darn it
S|damn it
S|ugh
S|argh
S|shoot
S|herh
S|eish
S|chale wait
S|strewth
S|hang on
S|hang on a sec
S|hang on a second
S|hang on a tick
S|hang about
S|hold on a sec
S|hold on a second
S|hold on a tick
S|hold on first
S|half a mo
S|one sec
S|one second
S|just a sec
S|just a second
S|give me a sec
S|give me a second
S|give me a minute
S|give me one second
S|bear with me
S|let me think
S|let me think about it
S|let me think about that
S|let me see
S|let me just think
S|wait let me think
S|um let me think
S|hmm let me see
S|let me check
S|lost my train of thought
S|i lost my train of thought
S|i forgot what i was saying
S|anyway where was i
S|anyways where was i
S|back to what i was saying
S|i'm talking rubbish
S|i'm talking nonsense
S|talking nonsense
S|i'm waffling
S|listen to me
S|hark at me
S|leave it
S|leave that
S|no no leave it
S|not that one
S|not that
S|wait one minute
S|chalo
S|arey
S|arre
S|achha wait
S|what's that word
S|the word escapes me
S|i can't think of the word
S|i can't remember the word
S|let's see now
S|i've forgotten what i was saying
S|what in the world am i saying
S|what on earth am i saying
S|i don't know what i'm saying
S|i don't even know what i'm saying
S|i'm not making sense
S|i'm not making any sense
S|that didn't come out right
S|you get what i'm saying
S|you understand what i'm saying
S|scratch everything i just said
S|erase that
S|erase that last part
S|let me begin again
S|i'll say that again
S|anyway as i was saying
S|anyways as i was saying
S|i've confused myself
S|i'm confusing myself
S|i'm mixing up my words
S|i am telling wrong
S|i told you wrong
S|let me tell you properly
S|let me put it properly
S|make i think
S|i don mix am up
S|i don confuse myself
S|um i mean
S|uh i mean
S|let me say that differently
S|i need to correct that
S|let me say it properly
S|sorry let me say it properly
S|forget wetin i talk
S|let me think for a second
S|hold on hold on
S|wait hold on
S|actually thinking about it
S|anyway long story short
S|no i'm lying
S|oh i'm lying
S|sorry i'm lying
S|no i lie
S|sorry i told wrong
S|aiyo
S|aiyoh
S|ayyo
S|aiyo what am i saying
S|arey yaar
S|haiyaa
S|haiya
# --- Nigerian Pidgin take-backs ----------------------------------------------
S|wait o
S|wait first
S|sorry o
S|no o
S|abeg forget am
S|abeg forget that one
S|forget am
S|leave am
S|leave that one
S|no be so
S|no be that one
S|no be wetin i mean
S|no be wetin i wan talk
S|i no mean am like that
S|make i talk am again
S|make i yarn am again
S|make i start am again
S|make i correct am
S|make i correct myself
S|how i go take talk am
S|how i go put am
S|no mind me
S|don't mind me
S|na lie
S|i dey lie
S|chai
S|chei
S|haba
S|e no reach
S|e no go reach
S|sorry make i
S|abeg wait
S|wait make i
# --- Weak cues: only with a replacement after them ---------------------------
W|actually
W|sorry
W|i mean
W|i meant
W|anyway
W|anyways
W|anyhow
W|wait
W|no
W|nah
W|oh
W|instead
W|rather
W|hold on
W|hold up
W|okay so
W|ok so
W|so actually
W|well actually
W|or maybe
W|let's do
W|let's just do
W|let's just
W|let's say
W|let's go with
W|let's make it
W|how about
W|make it
W|ehn
W|ehen
W|abeg
W|make we do
W|make we say
W|abi make we
W|eh
W|ei
W|correction
W|quick correction
W|small correction
W|correction sorry
W|i lie
W|you get me
)bank";

}  // namespace vireth::guard
