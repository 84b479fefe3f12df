%sample_002                                                                                                    Detector  1
%Gold, synthetic, file 2                                                         
%Made by make_datasets                                                           
%    H,  K,  L,   D,               I,       dI,    Chan,    dCh,  FWHMc,  SigFWhm,    E(KeV)    
%Peak file: sample_002.pk1
  0,  0,  0,  0,  2.35459,0,0,0,    5030.,     0.,1521.000, 0.000,  0.000,   0.000, 46.441     0.000   1
